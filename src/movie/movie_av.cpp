#include "movie/movie_av.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include "platform/common/text_helpers.h"

extern "C" {
#include <libavutil/mem.h>
#include <libavutil/sha.h>
}

std::string av_text(int code) {
    char text[AV_ERROR_MAX_STRING_SIZE] = {0};
    av_strerror(code, text, sizeof text);
    return text;
}

std::string hex_of(const uint8_t* bytes, size_t size) {
    static const char digits[] = "0123456789abcdef";
    std::string hex;
    for (size_t i = 0; i < size; ++i) {
        hex += digits[bytes[i] >> 4];
        hex += digits[bytes[i] & 15];
    }
    return hex;
}

std::string extension_of(const std::string& path) {
    const std::string file = file_part(path);
    const size_t dot = file.rfind('.');
    if (dot == std::string::npos) return "";
    std::string ext = file.substr(dot + 1);
    for (char& c : ext) c = lower_letter(c);
    return ext;
}

const AVOutputFormat* format_for(const std::string& path) {
    return av_guess_format(nullptr, path.c_str(), nullptr);
}

namespace {

constexpr int io_buffer_bytes = 1 << 16;

#if LIBAVFORMAT_VERSION_MAJOR >= 61
int write_stream(void* opaque, const uint8_t* buf, int size) {
#else
int write_stream(void* opaque, uint8_t* buf, int size) {
#endif
    Output* out = static_cast<Output*>(opaque);
    if (std::fwrite(buf, 1, static_cast<size_t>(size), out->file) == static_cast<size_t>(size))
        return size;
    const int err = errno != 0 ? errno : EIO;
    if (out->write_errno == 0) out->write_errno = err;
    return AVERROR(err);
}

int64_t seek_stream(void* opaque, int64_t offset, int whence) {
    std::FILE* f = static_cast<Output*>(opaque)->file;
    if (whence == AVSEEK_SIZE) {
        const off_t here = ftello(f);
        if (fseeko(f, 0, SEEK_END) != 0) return AVERROR(errno);
        const off_t size = ftello(f);
        fseeko(f, here, SEEK_SET);
        return size;
    }
    if (fseeko(f, static_cast<off_t>(offset), whence & ~AVSEEK_FORCE) != 0) return AVERROR(errno);
    return ftello(f);
}

int read_fd(void* opaque, uint8_t* buf, int size) {
    const int fd = static_cast<Input*>(opaque)->fd;
    for (;;) {
        const ssize_t got = read(fd, buf, static_cast<size_t>(size));
        if (got > 0) return static_cast<int>(got);
        if (got == 0) return AVERROR_EOF;
        if (errno != EINTR) return AVERROR(errno);
    }
}

int64_t seek_file(void* opaque, int64_t offset, int whence) {
    const int fd = static_cast<Input*>(opaque)->fd;
    if (whence == AVSEEK_SIZE) {
        struct stat st;
        return fstat(fd, &st) == 0 ? static_cast<int64_t>(st.st_size) : AVERROR(errno);
    }
    const off_t at = lseek(fd, static_cast<off_t>(offset), whence & ~AVSEEK_FORCE);
    return at < 0 ? AVERROR(errno) : static_cast<int64_t>(at);
}

void free_io(AVIOContext** io) {
    if (*io == nullptr) return;
    av_freep(&(*io)->buffer);
    avio_context_free(io);
}

}  // namespace

int write_header(AVFormatContext* fmt) {
    AVDictionary* options = nullptr;
    av_dict_set(&options, "write_crc32", "0", 0);
    const int written = avformat_write_header(fmt, &options);
    av_dict_free(&options);
    return written;
}

Output::~Output() {
    if (fmt != nullptr) avformat_free_context(fmt);
    free_io(&io);
}

bool Output::open(std::FILE* stream, const std::string& path, std::string* error) {
    file = stream;
    if (avformat_alloc_output_context2(&fmt, format_for(path), nullptr, path.c_str()) < 0 ||
        fmt == nullptr) {
        *error = path + ": no container for this name (.mp4, .mkv, .webm or .gif)";
        return false;
    }
    auto* buffer = static_cast<uint8_t*>(av_malloc(io_buffer_bytes));
    io = buffer != nullptr ? avio_alloc_context(buffer, io_buffer_bytes, 1, this, nullptr,
                                                write_stream, seek_stream)
                           : nullptr;
    if (io == nullptr) {
        av_free(buffer);
        *error = "not enough memory";
        return false;
    }
    fmt->pb = io;
    fmt->flags |= AVFMT_FLAG_BITEXACT | AVFMT_FLAG_CUSTOM_IO;
    return true;
}

std::string Output::why(int code) const {
    return write_errno != 0 ? std::strerror(write_errno) : av_text(code);
}

bool Output::finish(std::string* error) {
    const int trailer = av_write_trailer(fmt);
    avio_flush(io);
    if (trailer < 0 || io->error < 0 || write_errno != 0) {
        *error = "the container could not be finished: " + why(trailer < 0 ? trailer : io->error);
        return false;
    }
    return true;
}

PacketDigest::PacketDigest() : sha_(av_sha_alloc()) {
    if (sha_ != nullptr) av_sha_init(sha_, 256);
}

PacketDigest::~PacketDigest() { av_free(sha_); }

void PacketDigest::add(int64_t frame, const AVPacket* packet) {
    if (sha_ == nullptr) return;
    uint8_t head[12];
    const auto size = static_cast<uint32_t>(packet->size);
    for (int b = 0; b < 8; ++b)
        head[b] = static_cast<uint8_t>(static_cast<uint64_t>(frame) >> (8 * b));
    for (int b = 0; b < 4; ++b) head[8 + b] = static_cast<uint8_t>(size >> (8 * b));
    av_sha_update(sha_, head, sizeof head);
    if (packet->size > 0) av_sha_update(sha_, packet->data, static_cast<unsigned>(packet->size));
}

std::string PacketDigest::hex() {
    if (sha_ == nullptr) return "";
    uint8_t sum[32];
    av_sha_final(sha_, sum);
    return hex_of(sum, sizeof sum);
}

Input::~Input() {
    avformat_close_input(&fmt);
    free_io(&io);
    if (fd >= 0) close(fd);
}

bool Input::open(const std::string& path, int err_detect, std::string* error) {
    // Not blocking, so a FIFO without a writer answers at once; a regular
    // file reads the same either way.
    const int file = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (file < 0) {
        *error = path + ": cannot be read: " + std::strerror(errno);
        return false;
    }
    return open_fd(file, path, err_detect, error);
}

bool Input::open_fd(int file, const std::string& path, int err_detect, std::string* error) {
    fd = file;
    struct stat st;
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        *error = path + ": not a regular file";
        return false;
    }
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    auto* buffer = static_cast<uint8_t*>(av_malloc(io_buffer_bytes));
    io = buffer != nullptr
             ? avio_alloc_context(buffer, io_buffer_bytes, 0, this, read_fd, nullptr, seek_file)
             : nullptr;
    fmt = io != nullptr ? avformat_alloc_context() : nullptr;
    if (fmt == nullptr) {
        if (io == nullptr) av_free(buffer);
        *error = "not enough memory";
        return false;
    }
    fmt->pb = io;
    fmt->flags |= AVFMT_FLAG_CUSTOM_IO;
    fmt->error_recognition = err_detect;
    // The name is only for FFmpeg's messages: the file is already open.
    int opened = avformat_open_input(&fmt, path.c_str(), nullptr, nullptr);
    if (opened >= 0) opened = avformat_find_stream_info(fmt, nullptr);
    if (opened < 0) {
        *error = path + ": cannot be read as a movie: " + av_text(opened);
        return false;
    }
    return true;
}

int64_t frame_of(const AVPacket* packet, AVRational time_base, int fps) {
    return av_rescale_q_rnd(packet->pts, time_base, {1, fps},
                            static_cast<AVRounding>(AV_ROUND_NEAR_INF | AV_ROUND_PASS_MINMAX));
}

bool complete_packets_tag(std::FILE* file, const std::string& path, int fps, std::string* error) {
    const auto failed = [&](const std::string& why) {
        *error = path + ": its tags could not be completed: " + why;
        return false;
    };
    if (std::fflush(file) != 0) return failed(std::strerror(errno));
    const int fd = fileno(file);
    std::string digest;
    {
        const int reader = dup(fd);
        if (reader < 0) return failed(std::strerror(errno));
        lseek(reader, 0, SEEK_SET);
        Input in;
        if (!in.open_fd(reader, path, 0, error)) return false;
        Packet packet(av_packet_alloc());
        if (packet == nullptr) return failed("not enough memory");
        PacketDigest sum;
        const AVRational time_base = in.fmt->streams[0]->time_base;
        while (av_read_frame(in.fmt, packet.get()) >= 0) {
            sum.add(frame_of(packet.get(), time_base, fps), packet.get());
            av_packet_unref(packet.get());
        }
        digest = sum.hex();
    }
    std::vector<char> head(1 << 20);
    const ssize_t got = pread(fd, head.data(), head.size(), 0);
    const std::string text = got > 0 ? std::string(head.data(), static_cast<size_t>(got)) : "";
    const size_t at = text.find(packets_placeholder);
    // A container that keeps no tags of ours (a GIF) has nothing to complete.
    if (at == std::string::npos) return true;
    if (digest.size() != packets_placeholder.size()) return failed("no digest");
    if (pwrite(fd, digest.data(), digest.size(), static_cast<off_t>(at)) !=
        static_cast<ssize_t>(digest.size()))
        return failed(std::strerror(errno));
    return true;
}
