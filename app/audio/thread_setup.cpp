/*
 * Labels the calling thread through pthread_setname_np, without looking at its result.
 */
#include "app/audio/thread_setup.hpp"

#include <pthread.h>

namespace orvane::audio {

void name_this_thread(const char* name) { pthread_setname_np(pthread_self(), name); }

}  // namespace orvane::audio
