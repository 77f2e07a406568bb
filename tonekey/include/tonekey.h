/* tonekey: Morse tone library. Encodes a send text in Morse (Wabun code for
 * half-width katakana, International code for Latin letters, digits and
 * punctuation), synthesises the keyed tone as 8-bit mono PCM and plays it
 * once through the default audio output.
 *
 * Results are non-negative on success and one of the codes below on failure.
 *
 * Threads: every function may be called from any thread, also from several
 * at once. One playback exists at a time: of two starts (StartCW or
 * GenerateSineWave) that meet, exactly one is accepted and the other returns
 * TonekeyErrorBusy having opened and allocated nothing. GetState and
 * SetSamplingFreq never block; StopCW returns once the device has stopped
 * reading the buffer, and while another thread's start is still before its
 * write it returns -1 (nothing plays yet). A start reads the sampling rate
 * once, at its beginning. The library's own threads (the device's and the
 * timer's) never run code of the caller's.
 */
#ifndef TONEKEY_H
#define TONEKEY_H

#include <stdint.h>

/* Marks the exports; the library is built with hidden visibility. */
#ifndef TONEKEY_API
#if defined(TONEKEY_BUILDING) && defined(__GNUC__)
#define TONEKEY_API __attribute__((visibility("default")))
#else
#define TONEKEY_API
#endif
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* The failure codes; the functions return them as int32_t. */
enum TonekeyError {
  TonekeyErrorNone = 0,       /* success of StopCW and SetSamplingFreq */
  TonekeyErrorFrequency = -1, /* frequency not in 1..rate/2; SetSamplingFreq: rate <= 0; StopCW: nothing plays */
  TonekeyErrorVolume = -2,    /* volume not in 0..127 */
  TonekeyErrorLength = -3,    /* speed not 10..3000, duration < 1; after the busy check: null text, count > 32 bits */
  TonekeyErrorSignal = -4,    /* signal percent not in 1..100 */
  TonekeyErrorBusy = -5,      /* a playback, its teardown or another start holds the library; StartCW: device refused */
  TonekeyErrorNoMem = -6,     /* out of memory; GenerateSineWave: the audio device refused */
};

/* Plays text (NUL-terminated single-byte Shift-JIS) in Morse. speed is in
 * characters per minute (10..3000, one dot = 6000 / speed ms), volume
 * 0..127, frequency 1..rate/2, signalPercent 1..100 (100 = clean tone).
 * Returns the message's length in ms. The text is copied at once. A text
 * with nothing to sound (empty, "[]") plays an empty message: 0 is returned
 * and the busy flag returns to 0 by itself after the teardown. */
TONEKEY_API int32_t StartCW(int32_t frequency, int32_t volume, int32_t speed, const char* text,
                            int32_t signalPercent);

/* Cuts a playing message short: 0, or -1 when nothing plays. */
TONEKEY_API int32_t StopCW(void);

/* The busy flag: 1 from a successful start until the playback is torn down
 * (some 20 ms after the sound has ended or been stopped), else 0. */
TONEKEY_API uint8_t GetState(void);

/* Sampling rate of later starts (22050 at load): 0, or -1 for rate <= 0. */
TONEKEY_API int32_t SetSamplingFreq(int32_t rate);

/* Plays a plain tone of duration ms; returns its length in ms. */
TONEKEY_API int32_t GenerateSineWave(int32_t frequency, int32_t volume, int32_t duration, int32_t signalPercent);

#ifdef __cplusplus
}
#endif

#endif
