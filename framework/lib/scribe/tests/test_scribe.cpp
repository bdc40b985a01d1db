/*
 * Writes one info line through the library's log without opening a trace client.
 */
#include "Scribe.h"
#include <gtest/gtest.h>
TEST(S, x) { scribe::log.info() << "x" << std::endl; }
