// Reads fixture files and writes them again, for fixture_file_test.py: fixture_roundtrip IN OUT
// [IN OUT ...], pair by pair in order. Prints one line per pair: 0 when both worked, 2 when IN did
// not load (OUT is then not written), 3 when OUT could not be written.
#include "dialogs/qel_fixturesaver.h"

#include <cstdio>

int main(int argc, char** argv)
{
    if (argc < 3 || argc % 2 == 0) {
        return 1;
    }
    for (int i = 1; i + 1 < argc; i += 2) {
        t_fixture fixture;
        int result = 0;
        if (!qel_fixturesaver::load_document(fixture, argv[i])) {
            result = 2;
        } else if (!qel_fixturesaver::save_document(fixture, argv[i + 1])) {
            result = 3;
        }
        std::printf("%d\n", result);
    }
    return 0;
}
