/* Preloaded into a run: a thread of its own that flips the process's umask
   between 0 and 077 from the first moment, as a library that makes a private
   folder for a moment does (the sound server's client does at the start).
   The files a run makes must have the modes it means whatever the umask is
   at the moment each is made. */
#include <pthread.h>
#include <sys/stat.h>
#include <time.h>

static void* Flip(void* unused) {
  (void)unused;
  const struct timespec pause = {0, 20000};
  for (;;) {
    umask(0);
    nanosleep(&pause, 0);
    umask(077);
    nanosleep(&pause, 0);
  }
  return 0;
}

__attribute__((constructor)) static void StartFlipping(void) {
  pthread_t thread;
  if (pthread_create(&thread, 0, Flip, 0) == 0) pthread_detach(thread);
}
