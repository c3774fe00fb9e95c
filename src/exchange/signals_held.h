#pragma once
// SIGINT, SIGTERM and SIGHUP held back while an object of this class lives: what they would
// interrupt (a card with its log, a .vcf with the sync's status) is finished first, and the
// signal arrives after. SIGKILL is what the order of writes is for.
#include <pthread.h>
#include <signal.h>

namespace qcf::exchange {

class SignalsHeld {
public:
    SignalsHeld() {
        sigset_t set;
        sigemptyset(&set);
        sigaddset(&set, SIGINT);
        sigaddset(&set, SIGTERM);
        sigaddset(&set, SIGHUP);
        pthread_sigmask(SIG_BLOCK, &set, &old_);
    }
    ~SignalsHeld() { pthread_sigmask(SIG_SETMASK, &old_, nullptr); }
    SignalsHeld(const SignalsHeld&) = delete;
    SignalsHeld& operator=(const SignalsHeld&) = delete;

private:
    sigset_t old_;
};

}  // namespace qcf::exchange
