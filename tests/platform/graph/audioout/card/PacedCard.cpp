// A sound card for the tests, as an ALSA external plugin (ioplug): it plays at its rate by the
// monotonic clock out of the buffer libasound manages, so a writer that falls behind gets an
// underrun, and it writes each frame to a file at the moment it plays it (a frame dropped
// before it played is never written). Whether it can pause is a setting, so both ways of
// pausing are tried on one device. Configured as:
//
//   pcm_type.sonavel_card { lib "PATH/libasound_module_pcm_sonavel_card.so" }
//   pcm.NAME { type sonavel_card file "PLAYED.raw" pause false }
#include <alsa/asoundlib.h>
#include <alsa/pcm_external.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <sys/timerfd.h>
#include <unistd.h>

namespace {

using Clock = std::chrono::steady_clock;

struct Card {
    snd_pcm_ioplug_t io{};
    FILE* played = nullptr;
    int timer = -1;
    unsigned frameBytes = 1;
    std::string queued;                 // transferred, not yet played
    unsigned long long transferred = 0; // frames since prepare
    unsigned long long playedFrames = 0;
    bool running = false;
    Clock::time_point since; // when the clock last started
    unsigned long long playedAtSince = 0;
};

Card* Of(snd_pcm_ioplug_t* io) {
    return static_cast<Card*>(io->private_data);
}

unsigned long long Due(const Card* card) {
    if (!card->running)
        return card->playedFrames;
    auto elapsed =
        std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - card->since);
    return card->playedAtSince + (unsigned long long)elapsed.count() * card->io.rate / 1000000;
}

// Plays what the clock has reached of what was transferred.
void Advance(Card* card) {
    unsigned long long upTo = std::min(Due(card), card->transferred);
    if (upTo <= card->playedFrames)
        return;
    size_t bytes = (size_t)(upTo - card->playedFrames) * card->frameBytes;
    std::fwrite(card->queued.data(), 1, bytes, card->played);
    std::fflush(card->played);
    card->queued.erase(0, bytes);
    card->playedFrames = upTo;
}

int Start(snd_pcm_ioplug_t* io) {
    Card* card = Of(io);
    card->running = true;
    card->since = Clock::now();
    card->playedAtSince = card->playedFrames;
    return 0;
}

int Stop(snd_pcm_ioplug_t* io) {
    Card* card = Of(io);
    Advance(card);
    card->running = false;
    card->queued.clear();
    card->transferred = card->playedFrames;
    return 0;
}

snd_pcm_sframes_t Pointer(snd_pcm_ioplug_t* io) {
    Card* card = Of(io);
    Advance(card);
    // Running dry is an underrun, except at the end of a drain (libasound then stops it).
    if (card->running && Due(card) > card->transferred && io->state != SND_PCM_STATE_DRAINING)
        return -EPIPE;
    return (snd_pcm_sframes_t)(card->playedFrames % io->buffer_size);
}

snd_pcm_sframes_t Transfer(snd_pcm_ioplug_t* io, const snd_pcm_channel_area_t* areas,
                           snd_pcm_uframes_t offset, snd_pcm_uframes_t size) {
    Card* card = Of(io);
    const char* from =
        static_cast<const char*>(areas[0].addr) + areas[0].first / 8 + offset * (areas[0].step / 8);
    card->queued.append(from, size * card->frameBytes);
    card->transferred += size;
    return (snd_pcm_sframes_t)size;
}

int Prepare(snd_pcm_ioplug_t* io) {
    Card* card = Of(io);
    card->frameBytes = (unsigned)snd_pcm_format_physical_width(io->format) / 8 * io->channels;
    card->queued.clear();
    card->transferred = card->playedFrames = 0;
    card->running = false;
    return 0;
}

int Pause(snd_pcm_ioplug_t* io, int enable) {
    Card* card = Of(io);
    if (enable) {
        Advance(card);
        card->running = false;
    } else {
        Start(io);
    }
    return 0;
}

int PollRevents(snd_pcm_ioplug_t* io, struct pollfd* fds, unsigned int, unsigned short* revents) {
    unsigned long long ticks;
    if (::read(fds[0].fd, &ticks, sizeof ticks) < 0) {
        // Nothing to drain: the poll came back for another reason.
    }
    (void)io;
    *revents = POLLOUT;
    return 0;
}

int Close(snd_pcm_ioplug_t* io) {
    Card* card = Of(io);
    if (card->played)
        std::fclose(card->played);
    if (card->timer >= 0)
        ::close(card->timer);
    delete card;
    return 0;
}

snd_pcm_ioplug_callback_t Callbacks(bool canPause) {
    snd_pcm_ioplug_callback_t callbacks{};
    callbacks.start = Start;
    callbacks.stop = Stop;
    callbacks.pointer = Pointer;
    callbacks.transfer = Transfer;
    callbacks.close = Close;
    callbacks.prepare = Prepare;
    callbacks.poll_revents = PollRevents;
    if (canPause)
        callbacks.pause = Pause;
    return callbacks;
}

const snd_pcm_ioplug_callback_t kPausing = Callbacks(true);
const snd_pcm_ioplug_callback_t kNotPausing = Callbacks(false);

} // namespace

extern "C" {

SND_PCM_PLUGIN_DEFINE_FUNC(sonavel_card) {
    (void)root;
    const char* path = nullptr;
    int canPause = 1;
    snd_config_iterator_t i, next;
    snd_config_for_each(i, next, conf) {
        snd_config_t* entry = snd_config_iterator_entry(i);
        const char* id = nullptr;
        if (snd_config_get_id(entry, &id) < 0)
            continue;
        if (!std::strcmp(id, "comment") || !std::strcmp(id, "type") || !std::strcmp(id, "hint"))
            continue;
        if (!std::strcmp(id, "file") && snd_config_get_string(entry, &path) == 0)
            continue;
        if (!std::strcmp(id, "pause") && (canPause = snd_config_get_bool(entry)) >= 0)
            continue;
        return -EINVAL;
    }
    if (!path || stream != SND_PCM_STREAM_PLAYBACK)
        return -EINVAL;
    Card* card = new Card;
    card->io.private_data = card;
    card->played = std::fopen(path, "wb");
    card->timer = timerfd_create(CLOCK_MONOTONIC, TFD_NONBLOCK | TFD_CLOEXEC);
    itimerspec tick{{0, 2000000}, {0, 2000000}};
    if (!card->played || card->timer < 0 || timerfd_settime(card->timer, 0, &tick, nullptr) < 0) {
        Close(&card->io);
        return -ENOMEM;
    }
    card->io.version = SND_PCM_IOPLUG_VERSION;
    card->io.name = "Sonavel test card";
    card->io.callback = canPause ? &kPausing : &kNotPausing;
    card->io.poll_fd = card->timer;
    card->io.poll_events = POLLIN;
    card->io.mmap_rw = 0;
    int error = snd_pcm_ioplug_create(&card->io, name, stream, mode);
    if (error < 0) {
        Close(&card->io);
        return error;
    }
    static const unsigned kAccess[] = {SND_PCM_ACCESS_RW_INTERLEAVED};
    static const unsigned kFormats[] = {SND_PCM_FORMAT_U8, SND_PCM_FORMAT_S16_LE};
    snd_pcm_ioplug_set_param_list(&card->io, SND_PCM_IOPLUG_HW_ACCESS, 1, kAccess);
    snd_pcm_ioplug_set_param_list(&card->io, SND_PCM_IOPLUG_HW_FORMAT, 2, kFormats);
    snd_pcm_ioplug_set_param_minmax(&card->io, SND_PCM_IOPLUG_HW_CHANNELS, 1, 8);
    snd_pcm_ioplug_set_param_minmax(&card->io, SND_PCM_IOPLUG_HW_RATE, 8000, 192000);
    snd_pcm_ioplug_set_param_minmax(&card->io, SND_PCM_IOPLUG_HW_PERIOD_BYTES, 64, 64 * 1024);
    snd_pcm_ioplug_set_param_minmax(&card->io, SND_PCM_IOPLUG_HW_PERIODS, 2, 64);
    *pcmp = card->io.pcm;
    return 0;
}

SND_PCM_PLUGIN_SYMBOL(sonavel_card);

} // extern "C"
