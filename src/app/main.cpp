// main.cpp -- entry point of the desktop build.
#include <iostream>

#include "app/launcher.h"

int main(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    app::LaunchOptions options;
    std::string error;
    if (!app::ParseOptions(args, options, error)) {
        std::cerr << "brainrun: " << error << "\n";
        app::PrintUsage(std::cerr);
        return 2;
    }
    if (options.help) {
        app::PrintUsage(std::cout);
        return 0;
    }
    return app::Run(options);
}
