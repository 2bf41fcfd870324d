#include "lib/run_host.h"

int main() { qv::host_main(); }
