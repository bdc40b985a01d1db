#ifndef HMI_TOOL_VERSION_H
#define HMI_TOOL_VERSION_H
// --version for every tool and the example host, the same way everywhere:
// as the only argument it prints "<name> <framework version>" (the version
// of the build the program comes from) on standard output.
//
//   int main(int argc, char** argv)
//   {
//       if (hmiToolAnswersVersion(argc, argv, "qtxagent")) return 0;
//       ...

// True when the arguments are "--version" alone (the line is printed then).
bool hmiToolAnswersVersion(int argc, char** argv, const char* szName);

#endif
