// One note merge of the given size (bytes, first argument), repeated (second argument), with nothing
// else in the process's work: for instruction counts under callgrind, where the benchmark's own
// rounds would blur the figure. `merge_count 1048576 1`; a third argument 1 gives the sides as
// decoded trees, as the app does.
#include <cstdio>
#include <cstdlib>

#include "merge_note.hpp"

int main(int argc, char** argv) {
    const std::size_t bytes = argc > 1 ? std::strtoull(argv[1], nullptr, 10) : 100 * 1024;
    const int rounds = argc > 2 ? std::atoi(argv[2]) : 1;
    const bool decoded = argc > 3 && std::atoi(argv[3]) != 0;
    const programs::Value request = oskel::bench::mergeRequest(oskel::bench::makeNote(bytes), decoded);
    for (int i = 0; i < rounds; ++i)
        if (!oskel::bench::mergeOnce(request)) {
            std::fprintf(stderr, "merge did not resolve\n");
            return 1;
        }
    return 0;
}
