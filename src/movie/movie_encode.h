// Movies encoded with FFmpeg's libraries, one codec table for every codec.
#pragma once
#include <cstdint>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

// "h264", "vp9", "av1" or "gif"; "" when the container has no default.
std::string default_codec_for(const std::string& path);
// Whether this build's FFmpeg has an encoder for the codec and the
// container of path takes it; false with a reason.
bool codec_usable(const std::string& path, const std::string& codec, std::string* why);

// Whether --quality means anything to the codec (a GIF keeps every colour).
bool codec_has_quality(const std::string& codec);
// The default of --quality: H.264's CRF 23, VP9's and AV1's CRF 28.
constexpr int default_quality = 55;

struct VideoSettings {
    std::string codec = "h264";
    int width = 0, height = 0;
    int fps = 30;
    // Every group of keyint frames, counted from the movie's first frame, is
    // encoded by an encoder of its own: parts split between groups hold
    // exactly the packets the whole movie holds.
    int keyint = 60;
    // 0 (smallest) to 100 (best): the encoder's constant quality.
    int quality = default_quality;
    std::map<std::string, std::string> tags;  // container metadata
    // GIF: the colours of the frames (at most 256); a pixel of another
    // colour is refused.
    std::vector<uint32_t> palette;
};

class VideoWriter {
public:
    VideoWriter();
    ~VideoWriter();
    VideoWriter(const VideoWriter&) = delete;
    VideoWriter& operator=(const VideoWriter&) = delete;

    // Writes to stream, whose final name path chooses the container.
    bool open(std::FILE* stream, const std::string& path, const VideoSettings& settings,
              std::string* error);
    // One frame of 0xRRGGBB pixels; frame is its number in the whole movie.
    bool write(const uint32_t* rgb, int64_t frame, std::string* error);
    bool finish(std::string* error);

private:
    struct State;
    State* s_;
};
