/* An embedding host that starts the interpreter, runs a program in it, finalises it, and does
 * so again: `reinit ROUNDS PROGRAM`. Each round prints "round N" and then what the program
 * prints. The exit status is the number of rounds whose program raised or whose interpreter
 * failed to start or to finalise. */
#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include <stdio.h>
#include <stdlib.h>

int main(int argc, char** argv) {
    if (argc != 3) {
        fprintf(stderr, "usage: %s ROUNDS PROGRAM\n", argv[0]);
        return 100;
    }
    const int rounds = atoi(argv[1]);
    int failed = 0;
    for (int round = 1; round <= rounds; ++round) {
        printf("round %d\n", round);
        fflush(stdout);
        Py_Initialize();
        if (PyRun_SimpleString(argv[2]) != 0) ++failed;
        if (Py_FinalizeEx() != 0) ++failed;
    }
    return failed;
}
