/* tonekey: Morse tone library. Encodes a send text in Morse (Wabun code for
 * half-width katakana, International code for Latin letters, digits and
 * punctuation), synthesises the keyed tone as 8-bit mono PCM and plays it
 * once through the default audio output.
 *
 * Results are non-negative on success and small negative codes on failure:
 *   -1 tone frequency out of range, sampling rate not positive, or, from
 *      StopCW, nothing playing
 *   -2 volume out of range
 *   -3 speed or duration out of range; also (after the checks of volume,
 *      frequency, speed or duration, signal percent and busy) a null send
 *      text, and a message whose sample count or length in ms would not fit
 *      in 32 bits
 *   -4 signal percent out of range
 *   -5 busy (a message plays or its teardown runs); from StartCW also a
 *      refusal of the audio device
 *   -6 out of memory; from GenerateSineWave also a refusal of the audio device
 */
#ifndef TONEKEY_H
#define TONEKEY_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Plays text (NUL-terminated single-byte Shift-JIS) in Morse. speed is in
 * characters per minute (10..3000, one dot = 6000 / speed ms), volume
 * 0..127, frequency 1..rate/2, signalPercent 1..100 (100 = clean tone).
 * Returns the message's length in ms. The text is copied at once. A text
 * with nothing to sound (empty, "[]") plays an empty message: 0 is returned
 * and the busy flag returns to 0 by itself after the teardown. */
int32_t StartCW(int32_t frequency, int32_t volume, int32_t speed, const char* text, int32_t signalPercent);

/* Cuts a playing message short: 0, or -1 when nothing plays. */
int32_t StopCW(void);

/* The busy flag: 1 from a successful start until the playback is torn down
 * (some 20 ms after the sound has ended or been stopped). */
uint8_t GetState(void);

/* Sampling rate of later starts (22050 at load): 0, or -1 for rate <= 0. */
int32_t SetSamplingFreq(int32_t rate);

/* Plays a plain tone of duration ms; returns its length in ms. */
int32_t GenerateSineWave(int32_t frequency, int32_t volume, int32_t duration, int32_t signalPercent);

#ifdef __cplusplus
}
#endif

#endif
