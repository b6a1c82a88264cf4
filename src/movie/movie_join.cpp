/*
 * Joins separately encoded parts of a movie into one file by copying their packets, with no new
 * encoding. Control runs in three steps from join_parts: each part is read whole and test-decoded,
 * the sorted parts are checked to belong to one movie and to cover its frames once, and then the
 * files are opened again and copied. A packet's frame number, worked out from its timestamp, ties
 * the steps together: it is checked against the part's range and later becomes the packet's new
 * timestamp. Nothing goes to the output until all parts have passed, and a failing step returns
 * false with its reason in *error.
 */
#include "movie/movie_join.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "movie/movie_av.h"

extern "C" {
#include <libavutil/mem.h>
#include <libavutil/sha.h>
}

// read_part looks these keys up by the same names, so a name changed here must change there too.
// The packets' digest is not known when the header is written, so that tag starts as a
// placeholder.
std::map<std::string, std::string> part_tags(const PartInfo& info) {
    return {{"VORKAS_MOVIE", info.movie},
            {"VORKAS_PICTURES", info.pictures},
            {"VORKAS_OPTIONS", info.options},
            {"VORKAS_VERSION", info.version},
            {"VORKAS_PACKETS", packets_placeholder},
            {"VORKAS_FIRST_FRAME", std::to_string(info.first)},
            {"VORKAS_FRAMES", std::to_string(info.frames)},
            {"VORKAS_TOTAL_FRAMES", std::to_string(info.total)}};
}

// SHA-256 of the text in hex, or "" when the hash context cannot be set up. An empty text skips
// the loop and still gets a proper digest.
std::string digest_of(const std::string& text) {
    struct ShaFree {
        void operator()(AVSHA* sha) const { av_free(sha); }
    };
    std::unique_ptr<AVSHA, ShaFree> sha(av_sha_alloc());
    if (sha == nullptr || av_sha_init(sha.get(), 256) < 0) return "";
    const auto* bytes = reinterpret_cast<const uint8_t*>(text.data());
    // Chunks of at most 1 << 20 bytes keep the length within unsigned, however long the text is:
    // 2.5 MiB goes in as 1, 1 and 0.5 MiB.
    for (size_t at = 0; at < text.size();) {
        const size_t chunk = std::min<size_t>(text.size() - at, 1 << 20);
        av_sha_update(sha.get(), bytes + at, static_cast<unsigned>(chunk));
        at += chunk;
    }
    uint8_t sum[32];
    av_sha_final(sha.get(), sum);
    return hex_of(sum, sizeof sum);
}

namespace {

// What the first step learned of one part; the file is opened again to copy it.
struct Part {
    std::string path;
    PartInfo info;
    int fps = 0;
    AVRational time_base{};
    struct ParametersFree {
        void operator()(AVCodecParameters* p) const { avcodec_parameters_free(&p); }
    };
    // A copy of its own, because the stream's parameters belong to the demuxer, which read_part
    // uses only while it runs.
    std::unique_ptr<AVCodecParameters, ParametersFree> parameters;
};

struct DecoderFree {
    void operator()(AVCodecContext* c) const { avcodec_free_context(&c); }
};
struct FrameFree {
    void operator()(AVFrame* f) const { av_frame_free(&f); }
};

// The demuxer checks the container's own checksums and gives up at the
// first fault; the decoder treats any fault of the bitstream as an error.
constexpr int strict = AV_EF_CRCCHECK | AV_EF_BITSTREAM | AV_EF_BUFFER | AV_EF_EXPLODE;

// A missing tag returns false and leaves *value as it was; read_part relies on this for the tags
// that may be absent.
bool tag_text(AVFormatContext* in, const char* key, std::string* value) {
    const AVDictionaryEntry* e = av_dict_get(in->metadata, key, nullptr, 0);
    if (e == nullptr) return false;
    *value = e->value;
    return true;
}

bool tag_number(AVFormatContext* in, const char* key, int64_t* value) {
    std::string text;
    if (!tag_text(in, key, &text)) return false;
    char* end = nullptr;
    const long long v = std::strtoll(text.c_str(), &end, 10);
    // The whole text must be a number of zero or more: "120" passes, while "", "12x" and "-3" are
    // refused and leave *value alone.
    if (end == text.c_str() || *end != '\0' || v < 0) return false;
    *value = v;
    return true;
}

// The joined movie has one stream header, taken from the first part, so the decoder's setup bytes
// in extradata must match byte for byte. The size is tested first so that memcmp never sees the
// null pointers of empty extradata.
bool same_parameters(const AVCodecParameters* a, const AVCodecParameters* b) {
    return a->codec_id == b->codec_id && a->width == b->width && a->height == b->height &&
           a->format == b->format && a->extradata_size == b->extradata_size &&
           (a->extradata_size == 0 ||
            std::memcmp(a->extradata, b->extradata, static_cast<size_t>(a->extradata_size)) == 0);
}

// The packets of one part decoded: each must decode without a fault, lie in
// the part's own range and come once.
bool check_packets(Input& in, Part* part, std::string* error) {
    const AVCodecParameters* parameters = in.fmt->streams[0]->codecpar;
    const AVCodec* codec = avcodec_find_decoder(parameters->codec_id);
    std::unique_ptr<AVCodecContext, DecoderFree> decoder(
        codec != nullptr ? avcodec_alloc_context3(codec) : nullptr);
    std::unique_ptr<AVFrame, FrameFree> frame(av_frame_alloc());
    Packet packet(av_packet_alloc());
    if (decoder == nullptr || frame == nullptr || packet == nullptr ||
        avcodec_parameters_to_context(decoder.get(), parameters) < 0) {
        *error = part->path + ": no decoder for its " + avcodec_get_name(parameters->codec_id);
        return false;
    }
    // Frame threading would hand back frames and errors some packets late; one thread keeps a
    // fault close to the packet that caused it.
    decoder->thread_count = 1;
    decoder->err_recognition = strict;
    if (const int opened = avcodec_open2(decoder.get(), codec, nullptr); opened < 0) {
        *error = part->path + ": its decoder did not open: " + av_text(opened);
        return false;
    }
    // The range is half open: first 120 with 60 frames gives end 180, so frames 120 to 179 belong
    // to the part.
    const int64_t first = part->info.first, end = first + part->info.frames;
    std::vector<bool> seen(static_cast<size_t>(part->info.frames), false);
    int64_t packets = 0, decoded = 0;
    // Names the first frame that has not come out of the decoder: with first 120 and 7 frames
    // decoded, that is frame 127. It returns false so that callers can return its result directly.
    const auto damaged = [&](int code) {
        *error = part->path + ": damaged: frame " + std::to_string(first + decoded) +
                 " cannot be decoded (" + av_text(code) + ")";
        return false;
    };
    // Takes every frame the decoder has ready; needing more input and having reached the end both
    // count as success. It runs after each packet because a decoder with a full output refuses the
    // next packet, which would look like damage.
    const auto receive = [&]() {
        for (;;) {
            const int got = avcodec_receive_frame(decoder.get(), frame.get());
            if (got == AVERROR(EAGAIN) || got == AVERROR_EOF) return 0;
            if (got < 0) return got;
            // A decoder can patch over a fault and still report success; only these flags tell.
            if ((frame->decode_error_flags != 0) || (frame->flags & AV_FRAME_FLAG_CORRUPT) != 0)
                return AVERROR_INVALIDDATA;
            ++decoded;
        }
    };
    PacketDigest digest;
    int status = 0;
    while ((status = av_read_frame(in.fmt, packet.get())) >= 0) {
        const int64_t f = frame_of(packet.get(), part->time_base, part->fps);
        // The digest takes packets in file order and needs their bytes, so it comes before the
        // packet is released.
        digest.add(f, packet.get());
        if (packet->stream_index != 0 || packet->pts == AV_NOPTS_VALUE || f < first || f >= end) {
            *error = part->path + ": damaged: a frame outside the part's own range";
            return false;
        }
        // The range check above keeps f - first within 0 to frames - 1, so the index always fits.
        if (seen[static_cast<size_t>(f - first)]) {
            *error = part->path + ": damaged: frame " + std::to_string(f) + " is in it twice";
            return false;
        }
        seen[static_cast<size_t>(f - first)] = true;
        ++packets;
        if (const int sent = avcodec_send_packet(decoder.get(), packet.get()); sent < 0)
            return damaged(sent);
        av_packet_unref(packet.get());
        if (const int got = receive(); got < 0) return damaged(got);
    }
    // A clean end of file is the one good way out of the loop; any other status is a read error.
    if (status != AVERROR_EOF) return damaged(status);
    // A null packet tells the decoder that the input is over, so it gives up the frames it still
    // holds. Without it decoded could fall short of packets in a sound part.
    avcodec_send_packet(decoder.get(), nullptr);
    if (const int got = receive(); got < 0) return damaged(got);
    // Packets are in range and unique by now, so there cannot be more than the range holds, and an
    // equal count means that no frame is missing.
    if (packets < part->info.frames) {
        *error = part->path + ": cut short: it holds " + std::to_string(packets) + " of its " +
                 std::to_string(part->info.frames) + " frames (the file ends early)";
        return false;
    }
    if (decoded != packets) {
        *error = part->path + ": damaged: " + std::to_string(packets - decoded) + " of its " +
                 std::to_string(packets) + " frames cannot be decoded";
        return false;
    }
    std::string recorded;
    // Catches changed bytes that still decode. A part without this tag skips the check.
    if (tag_text(in.fmt, "VORKAS_PACKETS", &recorded) && recorded != digest.hex()) {
        *error = part->path + ": damaged: its frames' bytes are not those it was written with";
        return false;
    }
    return true;
}

// Step one: a part read whole and checked on its own.
bool read_part(const std::string& path, Part* part, std::string* error) {
    part->path = path;
    Input in;
    if (!in.open(path, strict, error)) return false;
    PartInfo& info = part->info;
    // The stream count is tested before streams[0] is touched. The range must end within the
    // movie: first 120 and 60 frames need a total of at least 180.
    if (!tag_text(in.fmt, "VORKAS_MOVIE", &info.movie) || in.fmt->nb_streams != 1 ||
        in.fmt->streams[0]->codecpar->codec_type != AVMEDIA_TYPE_VIDEO ||
        !tag_number(in.fmt, "VORKAS_FIRST_FRAME", &info.first) ||
        !tag_number(in.fmt, "VORKAS_FRAMES", &info.frames) ||
        !tag_number(in.fmt, "VORKAS_TOTAL_FRAMES", &info.total) ||
        info.first + info.frames > info.total) {
        *error = path + ": not a part made by vorkas-movie --part";
        return false;
    }
    // Parts of a version that did not record these have them empty: they
    // never match a part that did.
    tag_text(in.fmt, "VORKAS_PICTURES", &info.pictures);
    tag_text(in.fmt, "VORKAS_OPTIONS", &info.options);
    tag_text(in.fmt, "VORKAS_VERSION", &info.version);
    const AVStream* stream = in.fmt->streams[0];
    const AVRational rate = stream->avg_frame_rate;
    // An average taken from coarse timestamps may not be whole, so it is rounded: 2997/100 becomes
    // 30.
    part->fps = rate.den == 1 ? rate.num : static_cast<int>(std::lround(av_q2d(rate)));
    part->time_base = stream->time_base;
    if (part->fps <= 0) {
        *error = path + ": damaged: its frame rate cannot be read";
        return false;
    }
    part->parameters.reset(avcodec_parameters_alloc());
    if (part->parameters == nullptr ||
        avcodec_parameters_copy(part->parameters.get(), stream->codecpar) < 0) {
        *error = "not enough memory";
        return false;
    }
    // Comes last because check_packets uses the path, range, frame rate and time base filled in
    // above.
    return check_packets(in, part, error);
}

// What makes two parts parts of other movies, in words; "" when they are of one.
std::string difference(const Part& a, const Part& b) {
    if (a.info.movie != b.info.movie)
        return "its pictures are " + a.info.movie + ", not " + b.info.movie;
    // Two empty versions count as equal, so older parts can still be joined with each other.
    if (a.info.version != b.info.version)
        return "it was made by vorkas-movie " +
               (a.info.version.empty() ? std::string("of an older version") : a.info.version) +
               ", the other by " + (b.info.version.empty() ? "an older one" : b.info.version);
    if (a.info.pictures != b.info.pictures)
        return "its pictures of the same names hold other regions, counts or kinds (a picture "
               "was computed again or replaced)";
    if (a.info.options != b.info.options)
        return "its options are " + a.info.options + ", not " + b.info.options;
    // copy_packets applies the first part's total, frame rate and parameters to the whole movie,
    // so they must be the same in every part.
    if (a.info.total != b.info.total || a.fps != b.fps ||
        !same_parameters(a.parameters.get(), b.parameters.get()))
        return "its frames are encoded otherwise";
    return "";
}

// Step two: the parts, in order, are of one movie and cover it once.
bool check_cover(const std::vector<std::unique_ptr<Part>>& parts, std::string* error) {
    if (parts.empty()) {
        *error = "no parts to join";
        return false;
    }
    const Part& first = *parts.front();
    // The first frame not yet covered. Parts 0 to 59 and 60 to 119 move it from 0 to 60 to 120;
    // with a total of 180 the check after the loop then reports frames 120 to 179.
    int64_t next = 0;
    for (const auto& part : parts) {
        if (const std::string why = difference(*part, first); !why.empty()) {
            *error = part->path + ": a part of another movie than " + first.path + ": " + why;
            return false;
        }
        // Because the parts are sorted, a start beyond next is a gap and a start before it an
        // overlap: next 60 and a part starting at 90 leave out frames 60 to 89.
        if (part->info.first != next) {
            *error = part->info.first > next
                         ? "frames " + std::to_string(next) + " to " +
                               std::to_string(part->info.first - 1) + " are in no part"
                         : part->path + ": its frames are in another part too";
            return false;
        }
        next = part->info.first + part->info.frames;
    }
    if (next != first.info.total) {
        *error = "frames " + std::to_string(next) + " to " + std::to_string(first.info.total - 1) +
                 " are in no part";
        return false;
    }
    return true;
}

// Step three: every packet of the parts into the movie, renumbered on the
// movie's own clock.
bool copy_packets(const std::vector<std::unique_ptr<Part>>& parts, std::FILE* stream,
                  const std::string& path, std::string* error) {
    Output out;
    if (!out.open(stream, path, error)) return false;
    const Part& first = *parts.front();
    const AVCodecParameters* source = first.parameters.get();
    // Only 1 means that the container can hold the codec; 0 and the negative "unknown" are both
    // refused.
    if (avformat_query_codec(out.fmt->oformat, source->codec_id, FF_COMPLIANCE_NORMAL) != 1) {
        *error = std::string("a ") + out.fmt->oformat->name + " file cannot hold the parts' " +
                 avcodec_get_name(source->codec_id);
        return false;
    }
    AVStream* st = avformat_new_stream(out.fmt, nullptr);
    Packet packet(av_packet_alloc());
    if (st == nullptr || packet == nullptr || avcodec_parameters_copy(st->codecpar, source) < 0) {
        *error = "not enough memory";
        return false;
    }
    // The tag belongs to the container the part came from; 0 lets the muxer pick its own.
    st->codecpar->codec_tag = 0;
    const AVRational frame_time = {1, first.fps};
    // One tick a frame is only a request: writing the header may replace it, so the loop below
    // rescales to st->time_base as it stands afterwards.
    st->time_base = frame_time;
    st->avg_frame_rate = st->r_frame_rate = {first.fps, 1};
    // The movie carries the tags of a part that holds every frame. They must be set before
    // write_header, which writes the metadata out.
    PartInfo whole = first.info;
    whole.first = 0;
    whole.frames = whole.total;
    for (const auto& [key, value] : part_tags(whole))
        av_dict_set(&out.fmt->metadata, key.c_str(), value.c_str(), 0);
    int status = write_header(out.fmt);
    if (status < 0) {
        *error = path + ": the container's header could not be written: " + out.why(status);
        return false;
    }
    for (const auto& part : parts) {
        Input in;
        if (!in.open(part->path, strict, error)) return false;
        const AVRational in_time = in.fmt->streams[0]->time_base;
        int64_t copied = 0;
        while ((status = av_read_frame(in.fmt, packet.get())) >= 0) {
            const int64_t frame = frame_of(packet.get(), in_time, first.fps);
            // The file was closed to these checks since step one and may have changed, so the
            // range is tested again.
            if (packet->pts == AV_NOPTS_VALUE || frame < part->info.first ||
                frame >= part->info.first + part->info.frames) {
                *error = part->path + ": changed while it was joined";
                return false;
            }
            // At 30 frames a second and a time base of 1/15360, frame 45 gets 45 * 512 = 23040 and
            // a duration of 512. Equal pts and dts need packets in display order, as muxers refuse
            // a dts that goes backwards.
            packet->pts = packet->dts = av_rescale_q(frame, frame_time, st->time_base);
            packet->duration = av_rescale_q(1, frame_time, st->time_base);
            packet->stream_index = 0;
            // The byte position in the part means nothing in the new file; -1 marks it unknown.
            packet->pos = -1;
            // Takes over the packet's data and leaves the packet blank, so no av_packet_unref is
            // needed before the next read.
            status = av_interleaved_write_frame(out.fmt, packet.get());
            if (status < 0) {
                *error = path + ": " + out.why(status);
                return false;
            }
            ++copied;
        }
        if (status != AVERROR_EOF || copied != part->info.frames) {
            *error = part->path + ": changed while it was joined";
            return false;
        }
    }
    // The order matters: the packets' tag is completed in the file only after the muxer has
    // finished it.
    if (!out.finish(error) || !complete_packets_tag(out.file, path, first.fps, error)) {
        *error = path + ": " + *error;
        return false;
    }
    return true;
}

}  // namespace

bool join_parts(const std::vector<std::string>& paths, std::FILE* stream, const std::string& path,
                std::string* error) {
    std::vector<std::unique_ptr<Part>> parts;
    for (const std::string& p : paths) {
        auto part = std::make_unique<Part>();
        if (!read_part(p, part.get(), error)) return false;
        parts.push_back(std::move(part));
    }
    // Shell patterns sort part 10 before part 2: the parts' own numbers order them.
    std::stable_sort(parts.begin(), parts.end(),
                     [](const auto& a, const auto& b) { return a->info.first < b->info.first; });
    // check_cover relies on the sort above, and && keeps copy_packets from starting when it fails.
    return check_cover(parts, error) && copy_packets(parts, stream, path, error);
}
