#pragma once
// Fuzz targets: each takes arbitrary bytes and must neither crash nor let an unexpected exception
// escape. They have the libFuzzer signature, so a libFuzzer build can call them as they are.
#include <cstddef>
#include <cstdint>

namespace fuzz {

// A request as read from a connection: head, target, query values, body.
int RequestHead(const std::uint8_t* data, std::size_t size);
// A JSON request body bound field by field.
int JsonBinder(const std::uint8_t* data, std::size_t size);
// A multipart/form-data body; a first line "Content-Type: ..." replaces the default type.
int Multipart(const std::uint8_t* data, std::size_t size);

}  // namespace fuzz
