/* The floor of a playback through the page host: a bare program that decodes an MP3 file with
 * libmpg123 and writes nothing. bench_host_playback runs it beside sonavel-host.
 *   bench_bare_mpeg_decoder FILE.mp3   exit 0 once every frame is decoded, 1 otherwise */
#include <mpg123.h>

int main(int argc, char** argv) {
    if (argc != 2)
        return 1;
#if MPG123_API_VERSION < 46
    mpg123_init();
#endif
    int error = 0;
    mpg123_handle* handle = mpg123_new(NULL, &error);
    if (!handle || mpg123_open(handle, argv[1]) != MPG123_OK)
        return 1;
    unsigned char buffer[16384];
    size_t done = 0;
    long long total = 0;
    int result;
    while ((result = mpg123_read(handle, buffer, sizeof buffer, &done)) == MPG123_OK ||
           result == MPG123_NEW_FORMAT)
        total += (long long)done;
    mpg123_close(handle);
    mpg123_delete(handle);
    return result == MPG123_DONE && total > 0 ? 0 : 1;
}
