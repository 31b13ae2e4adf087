// The lockstep run: the nodes of a loop whose rounds advance only a few samples take the rest of the chunk one
// sample of all of them at a time; a module and a delay line feeding each other plain audio take one loop.
#pragma once

#include <cstdint>

#include "engine/schedule/build.h"
#include "engine/schedule/chunk.h"

LUMO_SCHEDULE_BEGIN

// A round that advances no node further than this leaves its loop to the lockstep run, as does any round when the
// loop left is a DelayLoop.
constexpr std::int64_t kLockstepAdvance = 8;

// The unfinished nodes that an unfinished node waits for (a read half waits for its write half through the line):
// the loops and what they wait for, without the nodes that only wait for them. In the sample-by-sample loop's
// order: by module, a write half before its read half.
int lockstepMembers(const Chunk& chunk, int (&members)[kMaxNodes]);
// Runs the member nodes, each from where it stands, to the end of the chunk, one sample of all of them at a time.
void runLockstep(Chunk& chunk, const int* members, int count);
// Whether the lockstep members form a DelayLoop as they stand, before the lockstep run.
bool formsDelayLoop(const Chunk& chunk, const int* members, int count);

LUMO_SCHEDULE_END
