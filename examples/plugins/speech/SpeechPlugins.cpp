// The speech services stand-in: the services the speech dialog types call,
// in the simplest useful form, one plugin each. Users reach them only by
// interface name through the instance caches:
//
//   Speech::ICommandListService* commands = modhost::get<Speech::ICommandListService>();
//   if (commands != nullptr && commands->isCommandCoded(id)) ...
//
// speech.xml files them under their interface names; the data files next to
// it (speech_commands.txt, speech_names.txt, speech_texts.txt) are what the
// services answer from.
#include "CSpeechCommandListService.h"
#include "CSpeechDialogService.h"
#include "CSpeechDialogStateService.h"
#include "CSpeechFrameworkService.h"
#include "CSpeechNameService.h"
#include "CSpeechResourceManager.h"
#include "PluginFactoryRecord.h"

MODHOST_EXPORT_PLUGIN(SpeechDialogStateService, CSpeechDialogStateService, Speech::IDialogStateService)
MODHOST_EXPORT_PLUGIN(SpeechCommandListService, CSpeechCommandListService, Speech::ICommandListService)
MODHOST_EXPORT_PLUGIN(SpeechNameService, CSpeechNameService, Speech::INameService)
MODHOST_EXPORT_PLUGIN(SpeechFramework, CSpeechFrameworkService, Speech::IFramework)
MODHOST_EXPORT_PLUGIN(SpeechDialog, CSpeechDialogService, Speech::IDialog)
MODHOST_EXPORT_PLUGIN(SpeechResourceManager, CSpeechResourceManager, IHmiResourceManager)
