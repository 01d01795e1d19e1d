/*
 * Hands the arguments to the runner, which ends the process itself and never returns here.
 */
#include "app/run.h"

int main(int argc, char** argv) {
  tw::app::run(argc, argv);
}
