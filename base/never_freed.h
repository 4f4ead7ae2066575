// Objects kept for the life of the process on purpose.
#pragma once

namespace vd {

// Tells a leak checker that the heap object `object` points into stays
// allocated on purpose, and what it points to with it. Nothing without one.
void neverFreed(const void* object);

}  // namespace vd
