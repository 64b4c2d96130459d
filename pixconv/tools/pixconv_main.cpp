// The pixconv developer tool's entry point.
#include "PixconvCli.h"

#include <iostream>

int main(int argc, char** argv)
{
    std::vector<std::string> args(argv + 1, argv + argc);
    return pixconv::runPixconvCli(args, std::cout, std::cerr);
}
