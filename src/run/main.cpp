#include "run/run.h"

// Control does not come back: RunUninstall ends the process through exit.
int main() { RunUninstall(); }
