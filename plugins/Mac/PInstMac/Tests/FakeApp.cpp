// The executable of a fake application: it waits until a signal ends it.
#include <unistd.h>

int main() {
    for (;;)
        pause();
}
