#include "movie/movie_video.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/imgutils.h>
#include <libavutil/opt.h>
#include <libswscale/swscale.h>
}

namespace {

std::string av_text(int code) {
    char text[AV_ERROR_MAX_STRING_SIZE] = {0};
    av_strerror(code, text, sizeof text);
    return text;
}

std::string extension_of(const std::string& path) {
    const size_t dot = path.rfind('.');
    const size_t slash = path.rfind('/');
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return "";
    std::string ext = path.substr(dot + 1);
    for (char& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return ext;
}

const char* encoder_name(const std::string& codec) {
    if (codec == "h264") return "libx264";
    if (codec == "vp9") return "libvpx-vp9";
    if (codec == "av1") return "libaom-av1";
    if (codec == "gif") return "gif";
    return nullptr;
}

// The container of a final name; the temporary file beside it has another
// extension, so the name is the final one.
const AVOutputFormat* format_for(const std::string& path) {
    return av_guess_format(nullptr, path.c_str(), nullptr);
}

#if LIBAVFORMAT_VERSION_MAJOR >= 61
int write_stream(void* opaque, const uint8_t* buf, int size) {
#else
int write_stream(void* opaque, uint8_t* buf, int size) {
#endif
    std::FILE* f = static_cast<std::FILE*>(opaque);
    return std::fwrite(buf, 1, static_cast<size_t>(size), f) == static_cast<size_t>(size)
               ? size
               : AVERROR(EIO);
}

int64_t seek_stream(void* opaque, int64_t offset, int whence) {
    std::FILE* f = static_cast<std::FILE*>(opaque);
    if (whence == AVSEEK_SIZE) {
        const off_t here = ftello(f);
        if (fseeko(f, 0, SEEK_END) != 0) return AVERROR(EIO);
        const off_t size = ftello(f);
        fseeko(f, here, SEEK_SET);
        return size;
    }
    if (fseeko(f, static_cast<off_t>(offset), whence & ~AVSEEK_FORCE) != 0) return AVERROR(EIO);
    return ftello(f);
}

// An output container on an open file.
struct Output {
    AVFormatContext* fmt = nullptr;
    AVIOContext* io = nullptr;
    ~Output() {
        if (fmt != nullptr) avformat_free_context(fmt);
        if (io != nullptr) {
            av_freep(&io->buffer);
            avio_context_free(&io);
        }
    }
    bool open(std::FILE* stream, const std::string& path, std::string* error) {
        if (avformat_alloc_output_context2(&fmt, format_for(path), nullptr, path.c_str()) < 0 ||
            fmt == nullptr) {
            *error = path + ": no container for this name (.mp4, .mkv, .webm or .gif)";
            return false;
        }
        const int size = 1 << 16;
        auto* buffer = static_cast<uint8_t*>(av_malloc(size));
        io = avio_alloc_context(buffer, size, 1, stream, nullptr, write_stream, seek_stream);
        if (io == nullptr) {
            av_free(buffer);
            *error = "out of memory";
            return false;
        }
        fmt->pb = io;
        fmt->flags |= AVFMT_FLAG_BITEXACT | AVFMT_FLAG_CUSTOM_IO;
        return true;
    }
};

}  // namespace

std::string default_codec_for(const std::string& path) {
    const std::string ext = extension_of(path);
    if (ext == "mp4" || ext == "mkv" || ext == "mov") return "h264";
    if (ext == "webm") return "vp9";
    if (ext == "gif") return "gif";
    return "";
}

bool codec_usable(const std::string& path, const std::string& codec, std::string* why) {
    const char* name = encoder_name(codec);
    if (name == nullptr) {
        *why = "unknown codec " + codec + " (h264, vp9, av1 or gif)";
        return false;
    }
    const AVCodec* encoder = avcodec_find_encoder_by_name(name);
    if (encoder == nullptr) {
        *why = std::string("this FFmpeg has no ") + name + " encoder";
        return false;
    }
    const AVOutputFormat* format = format_for(path);
    if (format == nullptr) {
        *why = path + ": no container for this name (.mp4, .mkv, .webm or .gif)";
        return false;
    }
    if (avformat_query_codec(format, encoder->id, FF_COMPLIANCE_NORMAL) != 1) {
        *why = std::string("a ") + format->name + " file cannot hold " + codec;
        return false;
    }
    return true;
}

std::map<std::string, std::string> part_tags(const PartInfo& info) {
    return {{"VORKAS_MOVIE", info.movie},
            {"VORKAS_FIRST_FRAME", std::to_string(info.first)},
            {"VORKAS_FRAMES", std::to_string(info.frames)},
            {"VORKAS_TOTAL_FRAMES", std::to_string(info.total)}};
}

struct VideoWriter::State {
    VideoSettings settings;
    Output out;
    AVStream* stream = nullptr;
    AVCodecContext* encoder = nullptr;
    int64_t fed = 0;  // frames given to the current encoder
    // The stream headers the first encoder opened with; every later one must
    // open with the same, or the groups would not play as one stream.
    std::vector<uint8_t> first_headers;
    SwsContext* sws = nullptr;
    AVFrame* frame = nullptr;
    AVPacket* packet = nullptr;
    bool header_written = false;

    ~State() {
        avcodec_free_context(&encoder);
        sws_freeContext(sws);
        av_frame_free(&frame);
        av_packet_free(&packet);
    }

    bool open_encoder(std::string* error) {
        avcodec_free_context(&encoder);
        fed = 0;
        const AVCodec* codec = avcodec_find_encoder_by_name(encoder_name(settings.codec));
        encoder = codec != nullptr ? avcodec_alloc_context3(codec) : nullptr;
        if (encoder == nullptr) {
            *error = "no encoder for " + settings.codec;
            return false;
        }
        const bool gif = settings.codec == "gif";
        encoder->width = settings.width;
        encoder->height = settings.height;
        encoder->time_base = {1, settings.fps};
        encoder->framerate = {settings.fps, 1};
        encoder->pix_fmt = gif ? AV_PIX_FMT_PAL8 : AV_PIX_FMT_YUV420P;
        encoder->gop_size = settings.keyint;
        encoder->max_b_frames = 0;  // decoding order is frame order, parts join plainly
        // The packets must not depend on the machine: a fixed number of
        // encoder threads, for H.264 each on a slice of its own (four slices
        // a frame, whatever the cores), one thread for the others.
        encoder->thread_count = settings.codec == "h264" ? 4 : 1;
        encoder->flags |= AV_CODEC_FLAG_BITEXACT;
        if (!gif) {
            encoder->color_range = AVCOL_RANGE_MPEG;
            encoder->colorspace = AVCOL_SPC_BT709;
            encoder->color_primaries = AVCOL_PRI_BT709;
            encoder->color_trc = AVCOL_TRC_BT709;
        }
        if ((out.fmt->oformat->flags & AVFMT_GLOBALHEADER) != 0)
            encoder->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
        AVDictionary* options = nullptr;
        if (settings.codec == "h264") {
            av_dict_set(&options, "preset", "fast", 0);
            av_dict_set(&options, "crf", "18", 0);
            av_dict_set(&options, "x264-params",
                        "scenecut=0:open-gop=0:threads=4:sliced-threads=1:slices=4", 0);
        } else if (settings.codec == "vp9") {
            av_dict_set(&options, "crf", "28", 0);
            av_dict_set(&options, "b", "0", 0);
            av_dict_set(&options, "deadline", "good", 0);
            av_dict_set(&options, "cpu-used", "4", 0);
            av_dict_set(&options, "row-mt", "0", 0);
        } else if (settings.codec == "av1") {
            av_dict_set(&options, "crf", "30", 0);
            av_dict_set(&options, "cpu-used", "8", 0);
            av_dict_set(&options, "row-mt", "0", 0);
        }
        const int opened = avcodec_open2(encoder, codec, &options);
        av_dict_free(&options);
        if (opened < 0) {
            *error = "the " + settings.codec + " encoder did not open: " + av_text(opened);
            return false;
        }
        return true;
    }

    bool drain(bool flushing, std::string* error) {
        if (flushing) avcodec_send_frame(encoder, nullptr);
        for (;;) {
            const int got = avcodec_receive_packet(encoder, packet);
            if (got == AVERROR(EAGAIN) || got == AVERROR_EOF) return true;
            if (got < 0) {
                *error = "encoding failed: " + av_text(got);
                return false;
            }
            av_packet_rescale_ts(packet, encoder->time_base, stream->time_base);
            packet->stream_index = stream->index;
            const int written = av_interleaved_write_frame(out.fmt, packet);
            if (written < 0) {
                *error = "writing failed: " + av_text(written);
                return false;
            }
        }
    }

    bool fill_frame(const uint32_t* rgb, std::string* error) {
        if (av_frame_make_writable(frame) < 0) {
            *error = "out of memory";
            return false;
        }
        const int w = settings.width, h = settings.height;
        if (settings.codec == "gif") {
            auto* colours = reinterpret_cast<uint32_t*>(frame->data[1]);
            std::fill(colours, colours + 256, 0u);
            for (size_t c = 0; c < settings.palette.size(); ++c)
                colours[c] = 0xFF000000u | settings.palette[c];
            const size_t width = static_cast<size_t>(w);
            for (size_t y = 0; y < static_cast<size_t>(h); ++y)
                for (size_t x = 0; x < width; ++x) {
                    const uint32_t p = rgb[y * width + x];
                    auto at = std::find(settings.palette.begin(), settings.palette.end(), p);
                    if (at == settings.palette.end()) {
                        *error = "a GIF holds the palette's colours only (no --ramp nor --smooth)";
                        return false;
                    }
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
    if (!s.out.open(stream, path, error)) return false;
    for (const auto& [key, value] : settings.tags)
        av_dict_set(&s.out.fmt->metadata, key.c_str(), value.c_str(), 0);
    s.stream = avformat_new_stream(s.out.fmt, nullptr);
    s.frame = av_frame_alloc();
    s.packet = av_packet_alloc();
    if (s.stream == nullptr || s.frame == nullptr || s.packet == nullptr) {
        *error = "out of memory";
        return false;
    }
    if (!s.open_encoder(error)) return false;
    s.first_headers.assign(s.encoder->extradata, s.encoder->extradata + s.encoder->extradata_size);
    avcodec_parameters_from_context(s.stream->codecpar, s.encoder);
    s.stream->time_base = s.encoder->time_base;
    s.stream->avg_frame_rate = {settings.fps, 1};
    s.stream->r_frame_rate = {settings.fps, 1};
    s.frame->format = s.encoder->pix_fmt;
    s.frame->width = settings.width;
    s.frame->height = settings.height;
    if (av_frame_get_buffer(s.frame, 0) < 0) {
        *error = "out of memory";
        return false;
    }
    if (settings.codec != "gif") {
        s.sws = sws_getContext(settings.width, settings.height, AV_PIX_FMT_0RGB32, settings.width,
                               settings.height, AV_PIX_FMT_YUV420P,
                               SWS_BILINEAR | SWS_BITEXACT | SWS_ACCURATE_RND, nullptr, nullptr,
                               nullptr);
        if (s.sws == nullptr) {
            *error = "no colour conversion for this size";
            return false;
        }
        const int* bt709 = sws_getCoefficients(SWS_CS_ITU709);
        sws_setColorspaceDetails(s.sws, bt709, 1, bt709, 0, 0, 1 << 16, 1 << 16);
    }
    const int header = avformat_write_header(s.out.fmt, nullptr);
    if (header < 0) {
        *error = path + ": the container's header could not be written: " + av_text(header);
        return false;
    }
    s.header_written = true;
    return true;
}

bool VideoWriter::write(const uint32_t* rgb, int64_t frame, std::string* error) {
    State& s = *s_;
    if (frame % s.settings.keyint == 0 && s.fed > 0) {
        // A new group: the old encoder gives up what it holds, a new one starts.
        if (!s.drain(true, error)) return false;
        if (!s.open_encoder(error)) return false;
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

bool VideoWriter::finish(std::string* error) {
    State& s = *s_;
    if (!s.drain(true, error)) return false;
    const int trailer = av_write_trailer(s.out.fmt);
    avio_flush(s.out.io);
    if (trailer < 0 || s.out.io->error < 0) {
        *error = "the container could not be finished: " +
                 av_text(trailer < 0 ? trailer : s.out.io->error);
        return false;
    }
    return true;
}

namespace {

struct Part {
    std::string path;
    AVFormatContext* in = nullptr;
    PartInfo info;
    int fps = 0;
    ~Part() { avformat_close_input(&in); }
};

bool tag_number(AVFormatContext* in, const char* key, int64_t* value) {
    const AVDictionaryEntry* e = av_dict_get(in->metadata, key, nullptr, 0);
    if (e == nullptr) return false;
    char* end = nullptr;
    const long long v = std::strtoll(e->value, &end, 10);
    if (end == e->value || *end != '\0' || v < 0) return false;
    *value = v;
    return true;
}

bool same_parameters(const AVCodecParameters* a, const AVCodecParameters* b) {
    return a->codec_id == b->codec_id && a->width == b->width && a->height == b->height &&
           a->format == b->format && a->extradata_size == b->extradata_size &&
           (a->extradata_size == 0 ||
            std::memcmp(a->extradata, b->extradata, static_cast<size_t>(a->extradata_size)) == 0);
}

}  // namespace

bool join_parts(const std::vector<std::string>& paths, std::FILE* stream, const std::string& path,
                std::string* error) {
    std::vector<std::unique_ptr<Part>> parts;
    for (const std::string& p : paths) {
        auto part = std::make_unique<Part>();
        part->path = p;
        int opened = avformat_open_input(&part->in, p.c_str(), nullptr, nullptr);
        if (opened >= 0) opened = avformat_find_stream_info(part->in, nullptr);
        if (opened < 0) {
            *error = p + ": cannot be read: " + av_text(opened);
            return false;
        }
        const AVDictionaryEntry* movie =
            av_dict_get(part->in->metadata, "VORKAS_MOVIE", nullptr, 0);
        if (movie == nullptr || part->in->nb_streams != 1 ||
            part->in->streams[0]->codecpar->codec_type != AVMEDIA_TYPE_VIDEO ||
            !tag_number(part->in, "VORKAS_FIRST_FRAME", &part->info.first) ||
            !tag_number(part->in, "VORKAS_FRAMES", &part->info.frames) ||
            !tag_number(part->in, "VORKAS_TOTAL_FRAMES", &part->info.total)) {
            *error = p + ": not a part made by vorkas-movie --part";
            return false;
        }
        part->info.movie = movie->value;
        const AVRational rate = part->in->streams[0]->avg_frame_rate;
        part->fps = rate.den == 1 ? rate.num : static_cast<int>(std::lround(av_q2d(rate)));
        parts.push_back(std::move(part));
    }
    if (parts.empty()) {
        *error = "no parts to join";
        return false;
    }
    // Shell patterns sort part 10 before part 2: the parts' own numbers order them.
    std::stable_sort(parts.begin(), parts.end(),
                     [](const auto& a, const auto& b) { return a->info.first < b->info.first; });
    int64_t next = 0;
    for (const auto& part : parts) {
        const Part& first = *parts.front();
        if (part->info.movie != first.info.movie || part->info.total != first.info.total ||
            part->fps != first.fps ||
            !same_parameters(part->in->streams[0]->codecpar, first.in->streams[0]->codecpar)) {
            *error = part->path + ": a part of another movie than " + first.path;
            return false;
        }
        if (part->info.first != next) {
            *error = part->info.first > next
                         ? "frames " + std::to_string(next) + " to " +
                               std::to_string(part->info.first - 1) + " are in no part"
                         : part->path + ": its frames are in another part too";
            return false;
        }
        next = part->info.first + part->info.frames;
    }
    if (next != parts.front()->info.total) {
        *error = "frames " + std::to_string(next) + " to " +
                 std::to_string(parts.front()->info.total - 1) + " are in no part";
        return false;
    }

    Output out;
    if (!out.open(stream, path, error)) return false;
    const AVCodecParameters* source = parts.front()->in->streams[0]->codecpar;
    if (avformat_query_codec(out.fmt->oformat, source->codec_id, FF_COMPLIANCE_NORMAL) != 1) {
        *error = std::string("a ") + out.fmt->oformat->name + " file cannot hold the parts' " +
                 avcodec_get_name(source->codec_id);
        return false;
    }
    AVStream* st = avformat_new_stream(out.fmt, nullptr);
    if (st == nullptr || avcodec_parameters_copy(st->codecpar, source) < 0) {
        *error = "out of memory";
        return false;
    }
    st->codecpar->codec_tag = 0;
    const int fps = parts.front()->fps;
    const AVRational frame_time = {1, fps};
    st->time_base = frame_time;
    st->avg_frame_rate = st->r_frame_rate = {fps, 1};
    PartInfo whole = parts.front()->info;
    whole.first = 0;
    whole.frames = whole.total;
    for (const auto& [key, value] : part_tags(whole))
        av_dict_set(&out.fmt->metadata, key.c_str(), value.c_str(), 0);
    int status = avformat_write_header(out.fmt, nullptr);
    if (status < 0) {
        *error = path + ": the container's header could not be written: " + av_text(status);
        return false;
    }
    AVPacket* packet = av_packet_alloc();
    for (const auto& part : parts) {
        const AVRational in_time = part->in->streams[0]->time_base;
        int64_t copied = 0;
        while ((status = av_read_frame(part->in, packet)) >= 0) {
            const int64_t frame =
                av_rescale_q_rnd(packet->pts, in_time, frame_time,
                                 static_cast<AVRounding>(AV_ROUND_NEAR_INF | AV_ROUND_PASS_MINMAX));
            if (packet->pts == AV_NOPTS_VALUE || frame < part->info.first ||
                frame >= part->info.first + part->info.frames) {
                av_packet_free(&packet);
                *error = part->path + ": a frame outside the part's own range";
                return false;
            }
            packet->pts = packet->dts = av_rescale_q(frame, frame_time, st->time_base);
            packet->duration = av_rescale_q(1, frame_time, st->time_base);
            packet->stream_index = 0;
            packet->pos = -1;
            status = av_interleaved_write_frame(out.fmt, packet);
            if (status < 0) break;
            ++copied;
        }
        if (status != AVERROR_EOF || copied != part->info.frames) {
            av_packet_free(&packet);
            *error = part->path + (status != AVERROR_EOF
                                       ? ": " + av_text(status)
                                       : ": holds " + std::to_string(copied) + " frames, not " +
                                             std::to_string(part->info.frames));
            return false;
        }
    }
    av_packet_free(&packet);
    status = av_write_trailer(out.fmt);
    avio_flush(out.io);
    if (status < 0 || out.io->error < 0) {
        *error = path + ": could not be finished";
        return false;
    }
    return true;
}
