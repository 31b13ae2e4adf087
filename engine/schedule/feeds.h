// The pending values the nodes read, gathered from their senders' streams in the order the sample loop adds them,
// and what the chunk leaves pending for the next.
#pragma once

#include "engine/schedule/build.h"
#include "engine/schedule/chunk.h"

LUMO_SCHEDULE_BEGIN

// The pending values of feed f for samples [i0, i1) of the chunk, without the receiver's own sends: the chunk's
// first sample starts from what the state holds, later ones from zero. Counts are kept for counted values only.
void gather(Chunk& chunk, int f, int i0, int i1);
// Gathers feed f for samples [i0, i1). A feed read live has only the chunk's first sample gathered: after it, its
// one receiver reads the sender's stream alone (the usual own send, which nothing else reaches), never the values.
void gatherFeed(Chunk& chunk, int f, int i0, int i1);
// Gathers what a node reads for samples it has not had yet, up to i1; the read half of a split line also works out
// its delays for them. What is gathered stays valid until the node consumes it, however few samples it takes.
void prepareInputs(Chunk& chunk, Node& node, int i1);
// After the chunk every pending value holds what the sample-by-sample loop leaves: what the receiver left after its
// last evaluation, plus what was sent after it in the last sample.
void carryFeeds(Chunk& chunk);

LUMO_SCHEDULE_END
