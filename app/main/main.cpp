// The program quv2: everything it does starts in the main block of app/ui.
#include "app/ui/MainBlock.h"

int main(int argc, char** argv) { return quv::RunProgram(argc, argv); }
