// Releasing an interface pointer held in a field, which reads null before the release runs (a
// release may call back into the holder).
#pragma once

namespace platform {

template <class T> void ReleaseAndClear(T*& pointer) {
    if (pointer) {
        T* held = pointer;
        pointer = nullptr;
        held->Release();
    }
}

} // namespace platform
