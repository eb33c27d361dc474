/*
 * Hands the process to HostProgram::run and returns its exit code.
 */
#include "host_program.h"

int main(int argc, char** argv)
{
    return kestrovel::HostProgram::run(argc, argv);
}
