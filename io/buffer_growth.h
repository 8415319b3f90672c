#ifndef PLYX_IO_BUFFER_GROWTH_H_
#define PLYX_IO_BUFFER_GROWTH_H_

// The one rule by which every buffer that follows its input grows (the
// reader's input, the settings file's text, the settings messages), so that
// filling one costs copies linear in its size, and none fails while the
// room it asks for can still be had.

#include <cstddef>

/// Makes room in the buffer at |*bytes| (null while none is allocated),
/// which holds |*capacity| bytes and |extra| more past them that are never
/// counted (slack or a terminator), for |wanted| bytes after the |used| at
/// its start, at most |*capacity|. A buffer with the room already is left alone. It grows by at
/// least doubling, so that filling it costs copies linear in its size; where
/// doubling finds no memory, as it may past 1 GiB in a 32-bit address
/// space, it takes just the room asked for. Returns false, with the buffer
/// as it was, where even that cannot be had or a size would overflow.
bool grow_buffer(char** bytes, size_t* capacity, size_t used, size_t wanted, size_t extra);

#endif  // PLYX_IO_BUFFER_GROWTH_H_
