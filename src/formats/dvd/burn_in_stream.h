// A PGC's range with one subpicture stream burnt into the picture. Of the
// packs of a PgcStream (the video, the chosen audio and the subpicture
// stream), the subpicture ones go straight to the burner and the rest are
// demuxed here; the MPEG-2 video is decoded and the subtitle painted on
// (subpicture_burner.h). What comes out is a NUT stream of raw pictures and
// the audio packets as they were (LPCM, which NUT cannot carry, as the
// plain samples it decodes to), with the same timestamps (90 kHz), frame
// rate and aspect. A picture waits about a second of stream time before it
// is painted, so that a subpicture multiplexed behind its first pictures is
// there in time; pictures come from pools, so memory stays flat with the
// title's length.
//
// Owns the PgcStream. One thread. read() gives AVERROR_EOF after the NUT
// trailer, and the source's error when it fails (an encrypted disc). A damaged video packet is left to the
// decoder's concealment, a damaged subpicture unit dropped, a packet whose
// time runs backwards dropped.
#pragma once

#include "disc/dvd_layout.h"
#include "formats/dvd/byte_source.h"
#include "formats/dvd/packs.h"
#include "formats/dvd/pgc_stream.h"
#include "formats/dvd/subpicture_burner.h"

#include <array>
#include <memory>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libswscale/swscale.h>
}

class BurnInStream : public ByteSource {
public:
    // Null with *error set (an AVERROR) when the range has no video or its
    // start cannot be read or decoded.
    static std::unique_ptr<BurnInStream> open(std::unique_ptr<PgcStream> source,
                                              const std::array<DvdColour, 16>& palette, PictureSize size, int* error);
    ~BurnInStream() override;
    BurnInStream(const BurnInStream&) = delete;
    BurnInStream& operator=(const BurnInStream&) = delete;

    int read(uint8_t* buf, int size) override;
    const char* formatName() const override { return "nut"; }
    // What the program-stream demuxer inside reads: the source without its
    // subpicture packs.
    int readDemuxed(uint8_t* buf, int size);

private:
    BurnInStream() = default;
    int openDemuxer();
    int openVideo();
    int openMuxer();
    void describeRawVideo(const AVStream* in, AVStream* out) const;
    int openPcm(const AVStream* in, AVCodecParameters* out);
    int pump();
    void noteClock(const AVPacket* packet, AVRational timeBase);
    void decodeVideo(const AVPacket* packet);
    void writePcm(const AVPacket* packet);
    void hold(AVFrame* frame);
    int deliver(AVFrame* frame);
    int deliverReady(bool all);
    void deliverOldest();
    int finish();
    void write(AVPacket* packet, AVRational from);
    bool copyPicture(const AVFrame* frame, uint8_t* planes[4], int linesizes[4]);
    static int writeOut(void* opaque, uint8_t* buf, int size);

    std::unique_ptr<PgcStream> source_;
    std::array<uint8_t, kSectorSize> pack_{}; // the pack the demuxer is reading
    int packAt_ = kSectorSize;
    AVFormatContext* demux_ = nullptr;
    AVIOContext* demuxIo_ = nullptr;
    AVFormatContext* mux_ = nullptr;
    AVIOContext* muxIo_ = nullptr;
    AVCodecContext* video_ = nullptr;
    AVCodecContext* pcm_ = nullptr; // LPCM audio
    int pcmIndex_ = -1;
    AVBufferPool* samples_ = nullptr;
    std::unique_ptr<SubpictureBurner> burner_;
    SwsContext* scaler_ = nullptr; // only for pictures of another size than the first
    AVBufferPool* pictures_ = nullptr;
    AVPacket* packet_ = nullptr;
    AVPacket* outPacket_ = nullptr;
    AVFrame* decoded_ = nullptr;
    std::vector<int> outIndex_; // per demuxed stream: its NUT stream, or -1
    int videoIndex_ = -1;
    int width_ = 0, height_ = 0;
    AVPixelFormat format_ = AV_PIX_FMT_NONE;
    int pictureSize_ = 0;
    int64_t frameTicks_ = 0;
    int64_t holdTicks_ = 0;
    int64_t newest_ = AV_NOPTS_VALUE; // latest video or audio time demuxed
    int64_t lastPts_ = AV_NOPTS_VALUE; // of the last picture delivered
    std::vector<AVFrame*> held_; // a ring of decoded pictures waiting
    size_t heldFirst_ = 0, heldCount_ = 0;
    std::vector<uint8_t> out_; // NUT bytes not yet read
    size_t outAt_ = 0;
    bool finished_ = false;
    int error_ = 0;
};
