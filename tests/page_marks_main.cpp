// kelvane-page-marks FILE CLASS [ATTRIBUTE]: the number of marks of the class
// on the page (or in its DOM), or with ATTRIBUTE the sum of their values of it.
// The browser check counts through this, so that it and the tests read marks alike.
#include <cstdio>
#include <fstream>
#include <iostream>
#include <sstream>

#include "page_marks.h"

int main(int argc, char **argv) {
    if (argc < 3 || argc > 4) {
        std::cerr << "usage: kelvane-page-marks FILE CLASS [ATTRIBUTE]\n";
        return 2;
    }
    std::ifstream in(argv[1], std::ios::binary);
    if (!in) {
        std::cerr << "kelvane-page-marks: cannot read " << argv[1] << "\n";
        return 2;
    }
    std::ostringstream text;
    text << in.rdbuf();
    const auto marks = kelvane::test::page_marks(text.str(), argv[2]);
    std::cout << (argc == 4 ? kelvane::test::sum_of(marks, argv[3]) : marks.size()) << "\n";
    return 0;
}
