// Stand-ins for word prediction until it is built: no predictions.
#include "wordpred/wordpred.h"

void InitLangDefs() {}
void InitWpDictionary(int) {}
void FreeWpDictionary() {}
int LoadWpDictionary(const char*) { return 1; }
void LoadDefaultWpDictionary() {}
void PrepareForKey() {}
bool bPredictionStripShown() { return false; }
char* AcceptPrediction(int) { return nullptr; }
void SyncPredictionStrip(int) {}
