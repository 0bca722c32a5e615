/* A library of eSpeak NG's soname without its functions: a run that finds it
   first on the library path cannot load speech. */
int tessary_standin_espeak;
