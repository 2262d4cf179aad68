// Raw deflate streams (RFC 1951) undone, for the compressed clusters of
// qcow2 files: a small decoder of our own, in the manner of zlib's "puff".
#pragma once

#include <cstddef>
#include <cstdint>

namespace dos::fat {

// Decodes the stream in `in` into `out`, which must be filled exactly
// (`out_size` bytes; a compressed cluster is a whole cluster). False when the
// stream is damaged or does not give that many bytes.
bool inflate_raw(const std::uint8_t* in, std::size_t in_size, std::uint8_t* out, std::size_t out_size);

}  // namespace dos::fat
