# Tests that take ten seconds or more on two cores start first, so that the
# last minutes of a parallel run are not one long test on one busy core.
# GoogleTest patterns (as --gtest_filter takes them) of such tests; every
# program's discovery gives them a high COST. A slow script test (add_test)
# gets its COST where it is added. A test that takes more than a minute on
# two cores is split (one test per volume, form or digest) rather than
# listed here.
set(VOK_SLOW_TESTS
  "Digests/SparseFileOfTwoToTheThirtyTwoPlusOneBytes.*"
  "DamagedInputs*"
  "Volumes/driver_volume.*"
  "Volumes/driver_rows.*"
  "Spread/spread_volume.*"
  "Spread/driver_rows.*"
  "Volumes/driver_lookups.*"
  "mft_categories.*"
  "E2eClusterSizes.*"
  "RecordsAgainstIstat.*"
  "VssCatalogImage.*"
  "VssContainerImage.*"
  "EntryStream.FragmentedFilesAsIcatDeliversThem"
  "path_volume.EveryFlsPathResolves"
  "ClusterSizes.EveryClusterSizeOpensAndReadsBack"
  "CarveRoad.*"
  "entry_paths_on_dirs.*"
  "TimeZoneRule.AgreesWithPythonZoneinfo"
  "ObjectIds.LoadsEveryEntryAndFindsEveryFileAsIfindDoes"
  "HexViews.SizeLimitAndOffsets"
  "listing_run_fixtures.*"
  "FileRoad.*"
  "ProcessFailures.TooFewDescriptorsAreSaidOnEveryRoad"
  "HostTrees.ADeepTreeUnderFewDescriptorsIsReadWholeOnEveryRoad"
  "ProcessFailures.AFileSystemThatFillsUp"
  "VolumeModes.EvidenceIsNotChangedByAnyMode"
  "WalkerDriver.RefusesWhatItCannotTake"
  "listing_acceptance.damaged_fields_are_said"
  "listing_acceptance.stale_children_and_lost_index_parts_are_said"
  "listing_acceptance.misnamed_and_unmarked_children_lose_only_what_is_said"
  "listing_acceptance.damaged_root_record_is_said"
  "listing_acceptance.a_folder_without_its_index_root_is_said"
  "listing_acceptance.index_entry_flags_no_file_system_sets_are_said"
  "WalkerDriver.DamagedCopiesEndQuicklyAndStayUnchanged"
  "WalkerDriver/DamagedIndxFiles.*"
  "WalkerDriver.DamagedFieldsSayWhatTheyCost"
  "WalkerDriver.DamagedRecordsOfAPathScanAreSaid"
  "listing_acceptance.damaged_*"
  "WalkerDriver.UnreadableStreamsAreCountedByTheDigests"
  "MftRunDamage.*"
  "OutputGuard.HarmlessRunsOnTheExaminersDisk"
  "VmdkVolume.*"
  "CoresRestored.LengthsAtBlockAndPieceEdgesEqualTheSystemTools"
  # Suites whose tests together pass forty seconds on two loaded cores: each
  # test runs alone, so no one process holds a core for a minute.
  "WalkerDriver.*"
  "Disagreements.*"
  "SecureVolume.*"
  "listing_run_on_dirs.*"
  "VolumeModes.*"
  "WalkerOutputs.*"
  "EntryStream.*")
list(JOIN VOK_SLOW_TESTS ":" VOK_SLOW_TESTS)

# Tests that need a process of their own (process-wide state they start
# from): CTest runs each alone, as it does the slow ones, not with the rest
# of its suite.
set(VOK_OWN_PROCESS_TESTS
  "*_fresh_process.*"
  "PerPathRows.NoLayoutNoCells")
list(JOIN VOK_OWN_PROCESS_TESTS ":" VOK_OWN_PROCESS_TESTS)
