/* The extractor's sections: code and constants in one, writable data and
   the import tables in another, then the resources and the base
   relocations, which sfxmake's resource writer expects last. Each section
   costs its padding to the 512-byte file alignment (the alignment Windows
   95 needs); fewer sections, fewer padded ends. Nothing of unwind tables
   is kept: the extractor has no exceptions. */
SECTIONS
{
  . = SIZEOF_HEADERS;
  . = ALIGN(__section_alignment__);
  .text __image_base__ + __section_alignment__ :
  {
    /* The message of the MS-DOS program in the file's header comes first:
       tools/compact_pe_headers.py points that program at it. */
    KEEP (*(.dos_message))
    *(.text) *(SORT(.text$*)) *(.text.*)
    *(.rdata) *(SORT(.rdata$*)) *(.rodata) *(.rodata.*)
    /* Static constructors and destructors, and thread-local data, would
       need start-up code that the extractor does not have: there must be
       none (checked below). */
    __korvel_startup_tables = .;
    *(.ctors) *(.ctors.*) *(.dtors) *(.dtors.*) *(.init_array*) *(.fini_array*)
    *(.tls) *(.tls$*) *(.CRT*)
    __korvel_startup_tables_end = .;
  }
  /* The import tables first, so that the import directory, which the
     linker points at the start of the section named .idata, is their
     start: the descriptors and their terminating entry, the lookup tables,
     the address table, then hints and names, in the order the import
     libraries' pieces are named in. Then the writable data. */
  .idata BLOCK(__section_alignment__) :
  {
    KEEP (SORT(*)(.idata$2))
    KEEP (SORT(*)(.idata$3))
    LONG (0); LONG (0); LONG (0); LONG (0); LONG (0);
    KEEP (SORT(*)(.idata$4))
    __IAT_start__ = .;
    KEEP (SORT(*)(.idata$5))
    __IAT_end__ = .;
    KEEP (SORT(*)(.idata$6))
    KEEP (SORT(*)(.idata$7))
    *(.data) *(SORT(.data$*)) *(.data.*)
    *(.bss) *(SORT(.bss$*)) *(.bss.*) *(COMMON)
  }
  .rsrc BLOCK(__section_alignment__) : SUBALIGN(4)
  {
    KEEP (*(.rsrc)) KEEP (*(.rsrc$*))
  }
  .reloc BLOCK(__section_alignment__) :
  {
    *(.reloc)
  }
  /DISCARD/ :
  {
    *(.eh_frame*) *(.rdata$zzz) *(.debug*) *(.drectve) *(.note.GNU-stack) *(.gnu.lto_*)
  }
}
ASSERT(__korvel_startup_tables_end == __korvel_startup_tables,
       "static constructors, destructors or thread-local data: the extractor has no start-up code to run them")
