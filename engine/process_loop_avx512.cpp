// The process loop built for processors with AVX-512; ModularEngine::process runs it only where the processor has it.
#define LUMO_PROCESS_LOOP_AVX512
#include "engine/process_loop.cpp"
