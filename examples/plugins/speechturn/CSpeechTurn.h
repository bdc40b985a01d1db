#ifndef SAMPLE_CSPEECH_TURN_H
#define SAMPLE_CSPEECH_TURN_H
// One scripted turn of a speech dialog, with the speech types and the speech
// services (reached through their instance caches):
//
//   1. a recogniser result with two readings of "navigate to Berlin Unter den
//      Linden" (a music artist and a destination);
//   2. the ruleset of the active intent groups chooses the reading: the one
//      of the highest-weighted group;
//   3. the chosen reading fills the intent's recogniser slots, and those the
//      shared dialog slots of city and street;
//   4. the intent's slots go to its target dialog, which reacts to the
//      recognition;
//   5. the prompt text comes from the resource manager, its placeholders
//      filled from the shared dialog slots, tagged for the text-to-speech
//      engine.
//
// Every step is traced in the scope Sample_CSampleSpeechTurn.
#include <string>

class CSpeechTurn {
public:
    // What the turn came to.
    struct SResult {
        bool bDone = false;             // every step found what it needed
        unsigned int nIntentGroup = 0;  // the chosen intent group, 0 for none
        unsigned int nDialogAnswer = 0; // the type of the target dialog's answer
        std::string city;               // the shared city slot after the turn
        std::string prompt;             // the tagged prompt text (Latin-1)
        std::string appName;            // the application's display name
    };

    // The dialog the turn's intent goes to.
    static constexpr unsigned int kTargetDialog = 5;
    // The resource of the prompt.
    static constexpr unsigned int kPromptText = 0x29001001;
    // The resource of the application's name.
    static constexpr unsigned int kAppName = 0x29001000;

    static SResult run();
};

#endif
