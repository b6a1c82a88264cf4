/*
 * Encodes RGB frames through FFmpeg into a container on a file the caller opened. A table of
 * codecs supplies the encoder, pixel format, fixed options and quality scale, and the free
 * functions answer questions about a codec or path from it. VideoWriter keeps its state in one
 * State: open must succeed first, then write takes the frames in rising order, and finish ends the
 * file. Whenever a frame number is a multiple of keyint, write drains the encoder and opens a new
 * one with the same settings, so no group depends on the frames before it.
 */
#include "movie/movie_encode.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "movie/movie_av.h"

extern "C" {
#include <libavutil/imgutils.h>
#include <libavutil/opt.h>
#include <libswscale/swscale.h>
}

namespace {

struct Codec {
    const char* name;
    const char* encoder;
    std::vector<const char*> extensions;  // the containers it is the default of
    AVPixelFormat pixel_format;
    // A fixed number, never the machine's cores: the packets must not
    // depend on the machine.
    int threads;
    std::vector<std::pair<const char*, const char*>> options;
    // The encoder's constant-quality setting and its values at --quality 0
    // and 100, the scale in between mapped on it in a straight line; none
    // for a codec that keeps every colour.
    const char* quality_option;
    // These may run downwards: for the three codecs that have a scale, 0 is the best quality and
    // the larger number the worst.
    int at_quality_0, at_quality_100;
};

// H.264 runs each of its four threads on a slice of its own (four slices a
// frame); VP9 and AV1 share rows (and VP9 columns of tiles) among theirs in
// a way whose bits do not depend on which thread ran what (the same bytes on
// 4 threads as on 8).
const std::vector<Codec>& codecs() {
    // Static, so a pointer to a row stays good for the whole run; State::codec keeps one.
    static const std::vector<Codec> table = {
        {"h264",
         "libx264",
         {"mp4", "mkv", "mov"},
         AV_PIX_FMT_YUV420P,
         4,
         {{"preset", "fast"},
          {"x264-params", "scenecut=0:open-gop=0:threads=4:sliced-threads=1:slices=4"}},
         "crf",
         51,
         0},
        {"vp9",
         "libvpx-vp9",
         {"webm"},
         AV_PIX_FMT_YUV420P,
         4,
         {{"b", "0"},
          {"deadline", "good"},
          {"cpu-used", "4"},
          {"row-mt", "1"},
          {"tile-columns", "2"},
          {"frame-parallel", "0"}},
         "crf",
         63,
         0},
        {"av1",
         "libaom-av1",
         {},
         AV_PIX_FMT_YUV420P,
         4,
         {{"cpu-used", "8"}, {"row-mt", "1"}},
         "crf",
         63,
         0},
        {"gif", "gif", {"gif"}, AV_PIX_FMT_PAL8, 1, {}, nullptr, 0, 0},
    };
    return table;
}

// The name must match exactly, case included; null when no row has it.
const Codec* find_codec(const std::string& name) {
    for (const Codec& c : codecs())
        if (name == c.name) return &c;
    return nullptr;
}

std::string codec_names() {
    std::string names;
    for (const Codec& c : codecs()) names += (names.empty() ? "" : ", ") + std::string(c.name);
    return names;
}

}  // namespace

// The first row that lists the extension wins, so "a.MKV" gives h264, as extension_of lowers the
// case. av1 lists no extension and has to be asked for by name. An empty result means that no row
// claims the extension.
std::string default_codec_for(const std::string& path) {
    const std::string ext = extension_of(path);
    for (const Codec& c : codecs())
        for (const char* e : c.extensions)
            if (ext == e) return c.name;
    return "";
}

bool codec_has_quality(const std::string& name) {
    const Codec* codec = find_codec(name);
    return codec != nullptr && codec->quality_option != nullptr;
}

// Checks from the general to the particular: the table, this FFmpeg's encoders, the container for
// the path, then whether the two fit together. It opens nothing, and why is set only when the
// answer is false.
bool codec_usable(const std::string& path, const std::string& name, std::string* why) {
    const Codec* codec = find_codec(name);
    if (codec == nullptr) {
        *why = "unknown codec " + name + " (" + codec_names() + ")";
        return false;
    }
    const AVCodec* encoder = avcodec_find_encoder_by_name(codec->encoder);
    if (encoder == nullptr) {
        *why = std::string("this FFmpeg has no ") + codec->encoder + " encoder";
        return false;
    }
    const AVOutputFormat* format = format_for(path);
    if (format == nullptr) {
        *why = path + ": no container for this name (.mp4, .mkv, .webm or .gif)";
        return false;
    }
    // The query returns 1 for yes, 0 for no and a negative number when the muxer cannot tell; only
    // a clear yes is accepted.
    if (avformat_query_codec(format, encoder->id, FF_COMPLIANCE_NORMAL) != 1) {
        *why = std::string("a ") + format->name + " file cannot hold " + name;
        return false;
    }
    return true;
}

// The stream belongs to out.fmt and is not freed here. The other raw pointers are State's own and
// start null, so a writer whose open failed halfway can still be destroyed.
struct VideoWriter::State {
    VideoSettings settings;
    const Codec* codec = nullptr;
    Output out;
    AVStream* stream = nullptr;
    AVCodecContext* encoder = nullptr;
    int64_t fed = 0;  // frames given to the current encoder
    // The stream headers the first encoder opened with; every later one must
    // open with the same, or the groups would not play as one stream.
    std::vector<uint8_t> first_headers;
    SwsContext* sws = nullptr;
    AVFrame* frame = nullptr;
    Packet packet;

    // This body runs before the members' destructors, so the encoder, scaler and frame go first,
    // then the packet, and the container with its stream last.
    ~State() {
        avcodec_free_context(&encoder);
        sws_freeContext(sws);
        av_frame_free(&frame);
    }

    bool palette_only() const { return codec->pixel_format == AV_PIX_FMT_PAL8; }

    // Used by open for the first group and by write for each later one. Freeing the old context
    // drops whatever it still holds, so write drains it beforehand.
    bool open_encoder(std::string* error) {
        avcodec_free_context(&encoder);
        fed = 0;
        const AVCodec* found = avcodec_find_encoder_by_name(codec->encoder);
        encoder = found != nullptr ? avcodec_alloc_context3(found) : nullptr;
        if (encoder == nullptr) {
            *error = "no encoder for " + settings.codec;
            return false;
        }
        encoder->width = settings.width;
        encoder->height = settings.height;
        // One tick is one frame, which lets write use the frame number itself as the pts.
        encoder->time_base = {1, settings.fps};
        encoder->framerate = {settings.fps, 1};
        encoder->pix_fmt = codec->pixel_format;
        encoder->gop_size = settings.keyint;
        encoder->max_b_frames = 0;  // decoding order is frame order, parts join plainly
        encoder->thread_count = codec->threads;
        encoder->flags |= AV_CODEC_FLAG_BITEXACT;
        if (!palette_only()) {
            encoder->color_range = AVCOL_RANGE_MPEG;
            encoder->colorspace = AVCOL_SPC_BT709;
            encoder->color_primaries = AVCOL_PRI_BT709;
            encoder->color_trc = AVCOL_TRC_BT709;
        }
        // Containers such as MP4 keep the codec's headers in their own header, not in the packets.
        // The flag must be set before avcodec_open2; it makes the encoder put them in extradata,
        // which write compares between groups.
        if ((out.fmt->oformat->flags & AVFMT_GLOBALHEADER) != 0)
            encoder->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
        AVDictionary* options = nullptr;
        for (const auto& [key, value] : codec->options) av_dict_set(&options, key, value, 0);
        if (codec->quality_option != nullptr) {
            // Rounds to the nearest whole step. Integer division cuts towards zero, so the half
            // added takes the sign of the slope: h264 at quality 75 gives 51 + (-3825 - 50) / 100
            // = 51 - 38 = 13, for an exact 12.75.
            const int value = codec->at_quality_0 +
                              ((codec->at_quality_100 - codec->at_quality_0) * settings.quality +
                               (codec->at_quality_100 > codec->at_quality_0 ? 50 : -50)) /
                                  100;
            av_dict_set_int(&options, codec->quality_option, value, 0);
        }
        const int opened = avcodec_open2(encoder, found, &options);
        av_dict_free(&options);
        if (opened < 0) {
            *error = "the " + settings.codec + " encoder did not open: " + av_text(opened);
            return false;
        }
        return true;
    }

    // Moves the packets that are ready into the container. EAGAIN means the encoder wants more
    // frames first, and EOF that a flushed one is empty. The null frame ends the encoder's input
    // for good, so after flushing only a new encoder can go on.
    bool drain(bool flushing, std::string* error) {
        if (flushing) avcodec_send_frame(encoder, nullptr);
        for (;;) {
            const int got = avcodec_receive_packet(encoder, packet.get());
            if (got == AVERROR(EAGAIN) || got == AVERROR_EOF) return true;
            if (got < 0) {
                *error = "encoding failed: " + av_text(got);
                return false;
            }
            // The muxer may have replaced the stream's time base while writing the header, so it
            // is read here: frame 3 at 25 fps becomes 120 on a 1/1000 clock.
            av_packet_rescale_ts(packet.get(), encoder->time_base, stream->time_base);
            packet->stream_index = stream->index;
            // This call takes over the packet's data and leaves the packet blank, so the loop can
            // reuse it without an unref.
            const int written = av_interleaved_write_frame(out.fmt, packet.get());
            if (written < 0) {
                *error = "writing failed: " + out.why(written);
                return false;
            }
        }
    }

    bool fill_frame(const uint32_t* rgb, std::string* error) {
        // The encoder may still hold a reference to the last picture's buffer; this gives the
        // frame a buffer of its own in that case, so the earlier picture is not overwritten.
        if (av_frame_make_writable(frame) < 0) {
            *error = "not enough memory";
            return false;
        }
        const int w = settings.width, h = settings.height;
        if (palette_only()) {
            // PAL8 keeps its 256 colours in the second plane as 32-bit ARGB; the palette's entries
            // get full alpha, and unused ones are zeroed so that no leftover memory reaches the
            // file.
            auto* colours = reinterpret_cast<uint32_t*>(frame->data[1]);
            std::fill(colours, colours + 256, 0u);
            for (size_t c = 0; c < settings.palette.size(); ++c)
                colours[c] = 0xFF000000u | settings.palette[c];
            const size_t width = static_cast<size_t>(w);
            for (size_t y = 0; y < static_cast<size_t>(h); ++y)
                for (size_t x = 0; x < width; ++x) {
                    const uint32_t p = rgb[y * width + x];
                    // The whole 32-bit value is compared, top byte included, and the first match
                    // gives the index.
                    auto at = std::find(settings.palette.begin(), settings.palette.end(), p);
                    if (at == settings.palette.end()) {
                        *error = "a GIF holds the palette's colours only (no --ramp nor --smooth)";
                        return false;
                    }
                    // Rows of the frame may be padded, so they are stepped by linesize, while the
                    // rows of rgb lie width pixels apart.
                    frame->data[0][y * static_cast<size_t>(frame->linesize[0]) + x] =
                        static_cast<uint8_t>(at - settings.palette.begin());
                }
            return true;
        }
        const uint8_t* planes[1] = {reinterpret_cast<const uint8_t*>(rgb)};
        const int strides[1] = {w * 4};
        sws_scale(sws, planes, strides, 0, h, frame->data, frame->linesize);
        return true;
    }
};

VideoWriter::VideoWriter() : s_(new State) {}
VideoWriter::~VideoWriter() { delete s_; }

bool VideoWriter::open(std::FILE* stream, const std::string& path, const VideoSettings& settings,
                       std::string* error) {
    State& s = *s_;
    s.settings = settings;
    s.codec = find_codec(settings.codec);
    if (s.codec == nullptr) {
        *error = "unknown codec " + settings.codec + " (" + codec_names() + ")";
        return false;
    }
    if (!s.out.open(stream, path, error)) return false;
    // Tags go in before write_header, which is what writes them to the file.
    for (const auto& [key, value] : settings.tags)
        av_dict_set(&s.out.fmt->metadata, key.c_str(), value.c_str(), 0);
    s.stream = avformat_new_stream(s.out.fmt, nullptr);
    s.frame = av_frame_alloc();
    s.packet.reset(av_packet_alloc());
    if (s.stream == nullptr || s.frame == nullptr || s.packet == nullptr) {
        *error = "not enough memory";
        return false;
    }
    if (!s.open_encoder(error)) return false;
    // A copy, because the encoder that owns extradata is freed when the next group starts.
    s.first_headers.assign(s.encoder->extradata, s.encoder->extradata + s.encoder->extradata_size);
    avcodec_parameters_from_context(s.stream->codecpar, s.encoder);
    s.stream->time_base = s.encoder->time_base;
    s.stream->avg_frame_rate = {settings.fps, 1};
    s.stream->r_frame_rate = {settings.fps, 1};
    s.frame->format = s.encoder->pix_fmt;
    s.frame->width = settings.width;
    s.frame->height = settings.height;
    if (av_frame_get_buffer(s.frame, 0) < 0) {
        *error = "not enough memory";
        return false;
    }
    if (!s.palette_only()) {
        s.sws = sws_getContext(settings.width, settings.height, AV_PIX_FMT_0RGB32, settings.width,
                               settings.height, s.codec->pixel_format,
                               SWS_BILINEAR | SWS_BITEXACT | SWS_ACCURATE_RND, nullptr, nullptr,
                               nullptr);
        if (s.sws == nullptr) {
            *error = "no colour conversion for this size";
            return false;
        }
        // The source is full-range RGB (1) and the result limited-range BT.709 (0), in agreement
        // with the colour fields open_encoder sets. The last three values leave brightness,
        // contrast and saturation unchanged, 1 << 16 being 1.0 in fixed point.
        const int* bt709 = sws_getCoefficients(SWS_CS_ITU709);
        sws_setColorspaceDetails(s.sws, bt709, 1, bt709, 0, 0, 1 << 16, 1 << 16);
    }
    const int header = write_header(s.out.fmt);
    if (header < 0) {
        *error = path + ": the container's header could not be written: " + s.out.why(header);
        return false;
    }
    return true;
}

bool VideoWriter::write(const uint32_t* rgb, int64_t frame, std::string* error) {
    State& s = *s_;
    // With keyint 60, frame 60 starts a new encoder. The very first frame does not, even if it is
    // number 120, since fed is still 0 and open has just made one.
    if (frame % s.settings.keyint == 0 && s.fed > 0) {
        // A new group: the old encoder gives up what it holds, a new one starts.
        if (!s.drain(true, error)) return false;
        if (!s.open_encoder(error)) return false;
        // The container's header already holds the first encoder's headers and describes every
        // group by them.
        const std::vector<uint8_t>& headers = s.first_headers;
        if (s.encoder->extradata_size != static_cast<int>(headers.size()) ||
            (!headers.empty() &&
             std::memcmp(s.encoder->extradata, headers.data(), headers.size()) != 0)) {
            *error = "the encoder's stream headers changed between groups of frames";
            return false;
        }
    }
    if (!s.fill_frame(rgb, error)) return false;
    s.frame->pts = frame;
    s.frame->pict_type = s.fed == 0 ? AV_PICTURE_TYPE_I : AV_PICTURE_TYPE_NONE;
    const int sent = avcodec_send_frame(s.encoder, s.frame);
    if (sent < 0) {
        *error = "encoding failed: " + av_text(sent);
        return false;
    }
    ++s.fed;
    return s.drain(false, error);
}

// The encoder's last packets must precede the trailer, and the digest comes after it because the
// finished movie is read back through the same descriptor. The stream therefore has to be open for
// reading too when that tag is set.
bool VideoWriter::finish(std::string* error) {
    State& s = *s_;
    if (!s.drain(true, error) || !s.out.finish(error)) return false;
    return s.settings.tags.count("VORKAS_PACKETS") == 0 ||
           complete_packets_tag(s.out.file, "the movie", s.settings.fps, error);
}
