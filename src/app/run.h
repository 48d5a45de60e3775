#pragma once

namespace morva {

// The program: start-up, event loop, exit status.
int run(int argc, char** argv);

}  // namespace morva
