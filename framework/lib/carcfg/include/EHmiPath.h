#ifndef EHMI_PATH_H
#define EHMI_PATH_H
// EHmiPath: the file-system paths the variant server keeps for the HMI.
enum EHmiPath {
    eHmiPathRoot = 0,        // installation root
    eHmiPathResources = 1,   // images, fonts, screen descriptions
    eHmiPathLanguages = 2,   // text databases
    eHmiPathSpeech = 3,      // speech data
    eHmiPathPersistent = 4,  // data kept across starts
    eHmiPathTemporary = 5,   // scratch data
    eHmiPathPlugins = 6,     // plugin manifests
    eHmiPathUpdate = 7,      // software update media
    eHmiPathLog = 8,         // log output
    eHmiPathCount = 9
};

#endif
