// The program: its body is RunProgram (ProgramBody.h).

#include "app/ui/ProgramBody.h"

int main(int argc, char** argv)
{
    return RunProgram(argc, argv);
}
