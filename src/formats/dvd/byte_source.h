// What the DVD input's byte stream reads from: the PGC's packs as they lie
// (PgcStream) or the same range with a subtitle burnt in (BurnInStream).
#pragma once

#include <cstdint>

class ByteSource {
public:
    virtual ~ByteSource() = default;
    // avio read callback contract: bytes copied, or an AVERROR.
    virtual int read(uint8_t* buf, int size) = 0;
    // The libavformat demuxer that reads these bytes.
    virtual const char* formatName() const = 0;
};
