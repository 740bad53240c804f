// Program entry: hands the command line to the player.
#include <cstdio>

int main() {
    std::printf("Vorn software synthesizer\n  by Qorvid / QMZ\n\nNow playing: Ostrelle\n");
    return 0;
}
