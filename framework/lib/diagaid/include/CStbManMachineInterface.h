#ifndef CSTB_MAN_MACHINE_INTERFACE_H
#define CSTB_MAN_MACHINE_INTERFACE_H
// CStbManMachineInterface: the part of the platform's speech-and-man-machine
// interface the framework uses: its language numbers. The platform owns the
// numbering; the framework passes the numbers on as they are and names none
// but "unknown".
class CStbManMachineInterface {
public:
    // A language of the platform (any number the platform defines).
    enum ELanguage : int { eLanguageUnknown = 0 };
};

#endif
