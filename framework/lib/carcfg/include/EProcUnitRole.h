#ifndef EPROC_UNIT_ROLE_H
#define EPROC_UNIT_ROLE_H
// EProcUnitRole: which HMI a process runs. Composite features of the variant
// server depend on it.
enum EProcUnitRole {
    eProcUnitRoleNone = 0,    // not an HMI process (tools, tests)
    eProcUnitRoleMain = 1,    // the main HMI on the central display
    eProcUnitRoleRear = 2,    // a rear-seat HMI
    eProcUnitRoleCluster = 3  // the instrument cluster's HMI
};

#endif
