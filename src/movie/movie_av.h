// What encoding and joining share of FFmpeg's libraries: its error texts,
// containers on files the movie opened itself, and packets held by RAII.
#pragma once
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

std::string av_text(int code);
std::string hex_of(const uint8_t* bytes, size_t size);
// The extension of a file name in lower case, "" when it has none.
std::string extension_of(const std::string& path);
// The container a final name asks for (the temporary file beside it has
// another extension, so the container is chosen by the final name).
const AVOutputFormat* format_for(const std::string& path);

struct PacketFree {
    void operator()(AVPacket* packet) const { av_packet_free(&packet); }
};
using Packet = std::unique_ptr<AVPacket, PacketFree>;

// avformat_write_header without Matroska's own checksums: the packets'
// digest covers what they would, and its tag is completed in place.
int write_header(AVFormatContext* fmt);

// An output container writing to an open file; a failed write says why
// (the system's own reason, "No space left on device" on a full disk).
struct Output {
    AVFormatContext* fmt = nullptr;
    AVIOContext* io = nullptr;
    std::FILE* file = nullptr;
    int write_errno = 0;  // the first failed write's errno
    Output() = default;
    Output(const Output&) = delete;
    Output& operator=(const Output&) = delete;
    ~Output();
    bool open(std::FILE* stream, const std::string& path, std::string* error);
    // Writes the trailer and flushes; false with the reason.
    bool finish(std::string* error);
    // The reason of a failed write or muxer call.
    std::string why(int code) const;
};

// A running SHA-256 of a movie's packets: each packet's frame number, size
// and bytes, in order. Equal digests: the same packets.
class PacketDigest {
public:
    PacketDigest();
    ~PacketDigest();
    PacketDigest(const PacketDigest&) = delete;
    PacketDigest& operator=(const PacketDigest&) = delete;
    void add(int64_t frame, const AVPacket* packet);
    std::string hex();  // ends the digest

private:
    struct AVSHA* sha_;
};
// The placeholder of the packets' digest in a movie's tags, as long as the
// digest's hex text.
inline const std::string packets_placeholder(64, '#');

// An input container on a regular file the movie opened itself: FFmpeg's
// protocols ("pipe:0", "concat:a|b") never see the name, and a FIFO or a
// device is refused without waiting on it.
struct Input {
    AVFormatContext* fmt = nullptr;
    AVIOContext* io = nullptr;
    int fd = -1;
    Input() = default;
    Input(const Input&) = delete;
    Input& operator=(const Input&) = delete;
    ~Input();
    // err_detect: FFmpeg's AV_EF_ flags for the demuxer (its checksums).
    bool open(const std::string& path, int err_detect, std::string* error);
    // The same on a file already open (taken over: closed with the Input).
    bool open_fd(int file, const std::string& path, int err_detect, std::string* error);
};

// The frame number of a packet on a clock of fps frames a second.
int64_t frame_of(const AVPacket* packet, AVRational time_base, int fps);

// The digest of the packets of the movie written to file (still open),
// as a demuxer reads them back, then completed into its tag in place.
bool complete_packets_tag(std::FILE* file, const std::string& path, int fps, std::string* error);
