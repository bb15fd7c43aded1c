/* An ALSA capture PCM over a pipe, for tests without a sound card: a real device's ways seen
 * through a real libasound. Its sound is the bytes written to the pipe whose read end is `fd`,
 * so a reader waits in poll until the test writes. Bytes written to the pipe whose read end is
 * `control` drive it: 'X' an overrun, 'S' a suspend, after which a resume leaves the stream
 * running ('R'), prepared ('P', as a driver that restarts its stream does) or, without either,
 * still suspended (a driver that cannot resume; libasound's I/O plugins report success all the
 * same); 'U' unplugs the microphone.
 *
 *   pcm_type.sonavel_pipe { lib "/path/libasound_module_pcm_sonavel_pipe.so" }
 *   pcm.!default { type sonavel_pipe fd 7 control 9 }
 *
 * It takes 8-bit mono sound at 8 kHz only. With `error N` its open fails with -N.
 */
#include <alsa/asoundlib.h>
#include <alsa/pcm_external.h>

#include <errno.h>
#include <poll.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

typedef struct {
    snd_pcm_ioplug_t io;
    int control;
    unsigned char* ring; /* buffer_size bytes of sound read from the pipe, not yet taken */
    snd_pcm_uframes_t filled;
    snd_pcm_uframes_t hw; /* frames read from the pipe since the start, modulo the boundary */
    int overrun;
    snd_pcm_state_t resumed; /* where a resume leaves the stream */
} pipe_pcm;

static void read_control(pipe_pcm* pcm) {
    char command[16];
    ssize_t got;
    while ((got = read(pcm->control, command, sizeof command)) > 0) {
        for (ssize_t i = 0; i < got; ++i) {
            switch (command[i]) {
            case 'X':
                pcm->overrun = 1;
                break;
            case 'S':
                pcm->resumed = SND_PCM_STATE_SUSPENDED;
                snd_pcm_ioplug_set_state(&pcm->io, SND_PCM_STATE_SUSPENDED);
                break;
            case 'R':
                pcm->resumed = SND_PCM_STATE_RUNNING;
                break;
            case 'P':
                pcm->resumed = SND_PCM_STATE_PREPARED;
                break;
            case 'U':
                snd_pcm_ioplug_set_state(&pcm->io, SND_PCM_STATE_DISCONNECTED);
                break;
            }
        }
    }
}

static snd_pcm_sframes_t pipe_pointer(snd_pcm_ioplug_t* io) {
    pipe_pcm* pcm = io->private_data;
    read_control(pcm);
    if (pcm->overrun) {
        pcm->overrun = 0;
        return -EPIPE;
    }
    if (io->state == SND_PCM_STATE_RUNNING && pcm->filled < io->buffer_size) {
        /* Less than a whole buffer at a time: libasound sees the pointer modulo the buffer. */
        size_t room = io->buffer_size - pcm->filled;
        if (room > io->buffer_size - 1)
            room = io->buffer_size - 1;
        ssize_t got = read(io->poll_fd, pcm->ring + pcm->filled, room);
        if (got > 0) {
            pcm->filled += (snd_pcm_uframes_t)got;
            pcm->hw += (snd_pcm_uframes_t)got;
        }
    }
    return (snd_pcm_sframes_t)(pcm->hw % io->buffer_size);
}

static snd_pcm_sframes_t pipe_transfer(snd_pcm_ioplug_t* io, const snd_pcm_channel_area_t* areas,
                                       snd_pcm_uframes_t offset, snd_pcm_uframes_t size) {
    pipe_pcm* pcm = io->private_data;
    if (size > pcm->filled)
        size = pcm->filled;
    unsigned char* out =
        (unsigned char*)areas[0].addr + (areas[0].first + areas[0].step * offset) / 8;
    memcpy(out, pcm->ring, size);
    memmove(pcm->ring, pcm->ring + size, pcm->filled - size);
    pcm->filled -= size;
    return (snd_pcm_sframes_t)size;
}

static int pipe_start(snd_pcm_ioplug_t* io) {
    (void)io;
    return 0;
}

static int pipe_stop(snd_pcm_ioplug_t* io) {
    (void)io;
    return 0;
}

static int pipe_prepare(snd_pcm_ioplug_t* io) {
    pipe_pcm* pcm = io->private_data;
    pcm->filled = 0;
    pcm->hw = 0;
    if (!pcm->ring)
        pcm->ring = malloc(io->buffer_size);
    return pcm->ring ? 0 : -ENOMEM;
}

static int pipe_resume(snd_pcm_ioplug_t* io) {
    pipe_pcm* pcm = io->private_data;
    read_control(pcm);
    if (pcm->resumed != SND_PCM_STATE_SUSPENDED)
        snd_pcm_ioplug_set_state(io, pcm->resumed);
    return 0;
}

static int pipe_close(snd_pcm_ioplug_t* io) {
    pipe_pcm* pcm = io->private_data;
    free(pcm->ring);
    free(pcm);
    return 0;
}

static const snd_pcm_ioplug_callback_t pipe_callback = {
    .start = pipe_start,
    .stop = pipe_stop,
    .pointer = pipe_pointer,
    .transfer = pipe_transfer,
    .close = pipe_close,
    .prepare = pipe_prepare,
    .resume = pipe_resume,
};

SND_PCM_PLUGIN_DEFINE_FUNC(sonavel_pipe) {
    long fd = -1, control = -1, error = 0;
    snd_config_iterator_t i, next;
    (void)root;
    snd_config_for_each(i, next, conf) {
        snd_config_t* n = snd_config_iterator_entry(i);
        const char* id;
        if (snd_config_get_id(n, &id) < 0)
            continue;
        if (strcmp(id, "comment") == 0 || strcmp(id, "type") == 0 || strcmp(id, "hint") == 0)
            continue;
        if (strcmp(id, "fd") == 0 && snd_config_get_integer(n, &fd) == 0)
            continue;
        if (strcmp(id, "control") == 0 && snd_config_get_integer(n, &control) == 0)
            continue;
        if (strcmp(id, "error") == 0 && snd_config_get_integer(n, &error) == 0)
            continue;
        SNDERR("Unknown field %s", id);
        return -EINVAL;
    }
    if (error > 0)
        return (int)-error;
    if (fd < 0 || control < 0 || stream != SND_PCM_STREAM_CAPTURE)
        return -EINVAL;
    pipe_pcm* pcm = calloc(1, sizeof *pcm);
    if (!pcm)
        return -ENOMEM;
    pcm->control = (int)control;
    pcm->io.version = SND_PCM_IOPLUG_VERSION;
    pcm->io.name = "Sonavel test pipe";
    pcm->io.poll_fd = (int)fd;
    pcm->io.poll_events = POLLIN;
    pcm->io.callback = &pipe_callback;
    pcm->io.private_data = pcm;
    error = snd_pcm_ioplug_create(&pcm->io, name, stream, mode);
    if (error < 0) {
        free(pcm);
        return (int)error;
    }
    static const unsigned int access[] = {SND_PCM_ACCESS_RW_INTERLEAVED};
    static const unsigned int formats[] = {SND_PCM_FORMAT_U8};
    if ((error = snd_pcm_ioplug_set_param_list(&pcm->io, SND_PCM_IOPLUG_HW_ACCESS, 1, access)) <
            0 ||
        (error = snd_pcm_ioplug_set_param_list(&pcm->io, SND_PCM_IOPLUG_HW_FORMAT, 1, formats)) <
            0 ||
        (error = snd_pcm_ioplug_set_param_minmax(&pcm->io, SND_PCM_IOPLUG_HW_CHANNELS, 1, 1)) < 0 ||
        (error = snd_pcm_ioplug_set_param_minmax(&pcm->io, SND_PCM_IOPLUG_HW_RATE, 8000, 8000)) <
            0 ||
        (error = snd_pcm_ioplug_set_param_minmax(&pcm->io, SND_PCM_IOPLUG_HW_BUFFER_BYTES, 1000,
                                                 8000)) < 0 ||
        (error = snd_pcm_ioplug_set_param_minmax(&pcm->io, SND_PCM_IOPLUG_HW_PERIODS, 2, 8)) < 0) {
        snd_pcm_ioplug_delete(&pcm->io);
        return (int)error;
    }
    *pcmp = pcm->io.pcm;
    return 0;
}

SND_PCM_PLUGIN_SYMBOL(sonavel_pipe);
