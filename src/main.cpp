#include "app/run.h"

int main(int argc, char** argv) { return morva::run(argc, argv); }
