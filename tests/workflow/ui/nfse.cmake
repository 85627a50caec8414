# Tests of the NFS-e list, the note editor, the search and input dialogs.
