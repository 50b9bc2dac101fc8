% SPTEMPLATECORE  The compiled scores of a learned template (MEX-file).
%   [maps, detections, terms] = spTemplateCore(images, core, request) is
%   called by the toolkit's spScore and spDetect (through private helpers);
%   users call those.
%
%   images   detection: one 2-D double grey image (the photo before
%            resampling); scoring: a rows x cols x K double stack of images
%            prepared at the template's working size.
%   core     the template and its filters: sineKernels, cosineKernels (1 x M
%            cells of (2h+1) x (2h+1) kernels), group, normalising,
%            groupHalfSize, searchFilters, searchOffsets, elements (N x 3:
%            filter from 0, row, column), optional weights and offsets (N x
%            1), saturation, scorePower, normalisation ('image' or 'local'),
%            localHalfSize, optional levelFloor (in [0, 1], 0 when absent or
%            []: with 'image', in detection no window's level is below
%            levelFloor times the resampled photo's level), windowSize ([R C]).
%   request  mode 'score' or 'detect'; to detect also targets (S x 2 sizes
%            the photo is resampled to), scales (S x 1, as reported),
%            threshold, maxDetections (or Inf) and maxOverlap (in [0, 1]).
%
%   Scoring: maps is K x 1 (each image one placement of the whole window),
%   detections [] and terms N x K, each element's term
%   weight * T * (2 / (exp(-2 r / T) + 1) - 1) + offset.
%   Detection: maps is a 1 x S cell of score maps, map(r, c) for the window
%   whose top-left pixel is pixel (r, c) of the photo (zeros(0, 0) where
%   none fits); detections is D x 6 [score, top, left, height, width,
%   scale], in score order across scales, each box overlapping no earlier
%   one by more than maxOverlap (intersection over union; 0: not at all);
%   terms is N x D, the listed detections' terms.
%
%   picture = spTemplateCore('picture', grey, detections, sketches, font,
%   glyphOf) draws det.picture for spDetect (spDetectionPicture makes the
%   sketch of each box, sketches{d}, and the label font): rows x cols x 3
%   uint8, round(255 v) of the drawing's values v in [0, 1].
%
%   pictures = spTemplateCore('pictures', 'learned', result) draws the
%   pictures spPictures writes (which describes them) from a result of
%   spLearn (commonSketch, commonScaleSketches, images, imageSketches,
%   reconstructions, names, bank): a 1 x P cell of uint8 pictures, the
%   common sketch, the scale panels, the montage pages and the overlay.
%   picture = spTemplateCore('pictures', 'precisionRecall', curves, [ap
%   ap30], title) with curves D x 4 [recall precision recall30
%   precision30], and spTemplateCore('pictures', 'roc', rates, [auc P N],
%   title) with rates T x 2 [fpr tpr], draw spEvaluate's plots (360 x 420
%   x 3 uint8). [font, glyphOf] = spTemplateCore('pictures', 'font',
%   scale) is the label font of the picture call at scale 1 or 2, and
%   sketch = spTemplateCore('pictures', 'templateSketch', elements,
%   workingSize, templates) a template's sketch in its working window
%   (each element's bank.templates of its filter stamped at its row and
%   column, the largest value where they overlap).
%
%   [numbers, kernels, pairs] = spTemplateCore('filterBank', opts,
%   withPairs) makes the filter bank for spFilterBank (which describes it):
%   numbers 5 x M (halfSizes, slot, lineAngle, orientation, isSquare),
%   kernels 3 x M cells (sine kernel, cosine kernel, template), pairs 1 x 4
%   cells of the M x M pair windows (0 x 0 cells without withPairs).
%
%   out = spTemplateCore('resize', images, [rows cols]) resamples a rows0 x
%   cols0 x K stack for spResize (which describes it), and
%   spTemplateCore('cover', images, [rows cols]) scales each image to cover
%   the size and crops it about its centre, for spCommonSize.
%   spTemplateCore('normalise', images) brings each image of the stack to
%   zero mean and unit standard deviation (N - 1; a flat image keeps
%   deviation 1), for spPrepare.
%
%   [score, sine, cosine, energy, totals] = spTemplateCore('filterImages',
%   images, bank, settings) filters the rows x cols x K stack of normalised
%   images for spFilterScores and spPrepare (spPrepare describes what is
%   computed): bank holds sineKernels, cosineKernels (1 x M cells) and
%   halfSizes, settings group, normalising (1 x M, spFilterGroups),
%   normalisation, localHalfSize, scorePower and optionally needed (1 x M),
%   scores and responses (0: none) and layout ('stacks': 1 x M cells of rows x cols x K
%   maps, totals 1 x G; 'images': K x M cells of rows x cols maps, totals
%   K x G). sine and cosine are every filter's responses; scores and
%   energies are [] for the filters not needed; totals are the groups' mean
%   energies. Outputs that cannot fit in the memory the process can use are
%   refused before any is made (sharedPursuit:notEnoughMemory).
%
%   [added, weights, offsets, counts] = spTemplateCore('negatives',
%   positives, core, negatives, fit) refits a calibrated template against
%   images without the object for spTemplate (which describes the refit):
%   positives the prepared learning images, core the template
%   (spCoreModel), negatives a cell of grey images, fit the struct of
%   imageSize, numOrientations, numScales, L, J, regularisation,
%   addElements, miningRounds and negWindows. added is A x 4 (the elements
%   that join: filter, row, column, mean response), weights and offsets the
%   fitted ones of all N + A elements, counts [windows, hard]. An empty cell
%   of negatives is sharedPursuit:noImages. [beta, bias] =
%   spTemplateCore('logisticFit', X, y, prior, strength, bias0) is its
%   logistic fit alone.
%
%   rows = spTemplateCore('options', 'table', idiom) is the toolkit's
%   options table (an R x 10 cell: group, name, the front end's name, kind,
%   default, the default as written, least, most, what is accepted, help),
%   idiom 'octave' or 'python'; [name, accepted] = spTemplateCore('options',
%   'check', group, idiom, opts) checks the options of group ('learning',
%   'detection', 'template') in the struct opts and gives the first refused
%   one and what is accepted ('' and '' when none is), for spOptionTable.
%
%   [order, matches, overlap, summary] = spTemplateCore('evaluate',
%   'detections', list, boxes, ignored) matches the detections list (D x 5
%   or wider: score, top, left, height, width) in score order to the boxes
%   (G x 4) with the G flags ignored, for spEvaluate: order D x 1 (from 1),
%   matches D x 6 [match, precision, recall] at IoU 0.5 then 0.3, overlap
%   D x 1, summary [ap, ap30, numObjects]. [thresholds, rates, summary] =
%   spTemplateCore('evaluate', 'roc', scores, labels) is the ROC curve:
%   thresholds (Inf, then the distinct scores, highest first), rates
%   [fpr, tpr], summary [auc, numPositives, numNegatives].
%
%   [ratios, centres, q, fault] = spTemplateCore('backgroundTable', text,
%   file) parses the stored background table (the text of file, read by
%   the caller) for spBackgroundTable: ratios 1 x R, centres 1 x B, q a
%   1 x R cell of M x B distributions; [centres, q, ratio, fault] =
%   spTemplateCore('backgroundTable', text, file, scaleUp) gives the
%   distributions at the stored ratio nearest to scaleUp in log, each row
%   divided by its sum. fault is '' or the sentence naming the file and
%   what is wrong (without the fault output that is raised as
%   sharedPursuit:noBackground). [centres, q] =
%   spTemplateCore('backgroundHistogram', values, T) bins a cell of M
%   sample vectors in 60 bins over [0, T], each count raised by 0.5.
%   [weights, offsets] = spTemplateCore('calibrate', raw, filters, q,
%   centres) is spTemplate's calibration: raw N x K the elements' saturated
%   responses in the learning images, filters their filters (from 0), q
%   M x B the filters' background distributions over the bin centres;
%   element n's weight and offset are the exponential tilt of q(filters(n)
%   + 1, :) whose mean is mean(raw(n, :)), lambda and -log Z.
%
%   [field, words, showValue] = spTemplateCore('checkTemplate', template,
%   idiom) checks a template's fields for spCheckTemplate (idiom 'octave')
%   and Python's check_template ('python'; its field names): field is the
%   first one at fault ('' for none), showValue whether the caller writes
%   its value after the name, words what follows.
%
%   [bytes, source] = spTemplateCore('sizes', 'memory') and the other
%   'sizes' calls ('working', 'check', 'plan', 'bank', 'preparation',
%   'verdict') are learning's sizes and memory for spLearn and Python's
%   learn: the memory the process may take and where that figure comes from,
%   the working size of an image, the check of the size options, the plan
%   of the common and working sizes (with the text of
%   sharedPursuit:imageTooSmall for the caller to raise when the images
%   cannot hold the filters), the bytes of the bank and of the
%   preparation, and the verdict on a need against the memory free (level
%   0 fine, 1 a note, 2 a warning, 3 a refusal, with its text in the
%   words of idiom 'octave' or 'python').
%
%   bytes = spTemplateCore('detectionBytes', core, request) is about the
%   most memory the detection of core and request would hold at once, for
%   a photo of request.imageSize = [rows cols] (the photo itself need not
%   be made yet): the grey photo it is given, the maps when they are asked
%   for, the tables of its largest scale or band, the filters' spectra,
%   the workers' scratch and pools, a resampling's smoothed photo, on the
%   threads the call would run on. spDetect (and Python's detect) check it
%   against the free memory; it is within about 20% of the measured rise
%   of the peak (docs/measurements.md). It leaves out the tables kept from
%   the last call (below), which the detection takes again or gives back
%   before it maps others.
%
%   bytes = spTemplateCore('release') gives back the large tables the core
%   keeps between calls and says how many bytes they took. A detection or a
%   scoring keeps its tables of 8 MB or more (at most bandBytes plus 256 MB)
%   for the next call at the same photo size and scales, which then finds
%   their pages in place instead of faulting them in anew; a call at other
%   sizes gives the last one's back, and so do clear spTemplateCore and the
%   end of the session.
%
%   All cores are used unless SHAREDPURSUIT_THREADS says how many; results
%   are the same on any number of threads. Errors: sharedPursuit:badCoreInput
%   (naming the input or field), sharedPursuit:interrupted (Ctrl-C),
%   sharedPursuit:outOfMemory (with the bytes asked for).
%
%   See also spScore, spDetect.
