#pragma once
// How the program's allocator treats large blocks. A large page call passes
// through several buffers of its size (the decoded argument, the command's
// text, the encoded answer); left to the allocator's defaults, each of them
// comes from fresh pages whose faults cost more than the copies, call after
// call. Kept for reuse instead, the freed blocks are handed back to the system
// once the large calls are over.

namespace tw::host {

// Large blocks (up to 32 MiB) come from the heap, and up to 64 MiB of freed
// memory stays there. Once, at the start of the program.
void keep_freed_heap_for_reuse();
// Hands every free page of the heap back to the system.
void return_free_heap();

}  // namespace tw::host
