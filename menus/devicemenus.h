// The device's own menus beyond the settings menu: the output, selection
// technique and feedback settings, and the maintenance, dictionary, review,
// auditory-prompt, dynamic-activity and clock menus; the wait box of a save.
#pragma once

// ---------------------------------------------------------------------------
// Not built yet: stand-ins in menus/pending.cpp.

void RunOutputMenu();
void RunTechniqueMenu();
void RunFeedbackMenu();
void DictionaryMenu();
void ReviewMenu();
void MaintenanceMenu();
void AuditoryPromptsMenu();
void DynamicActivityMenu();
void ClockMenu();

// The "SAVING CHANGES" wait box shown while the vocabulary files are written.
void OpenSaveProgress(const char* text);
void CloseSaveProgress();
